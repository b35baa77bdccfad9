#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNCommon/CRVNArrayAdditions.h"
#include "corvanetvsdk/CRVNCommon/CRVNObjectAdditions.h"

using namespace crvn;

namespace {
struct Device {
  virtual ~Device() = default;
};
struct CastDevice : Device {};
struct RokuDevice : Device {};
struct DlnaDevice : Device {};
}  // namespace

TEST(CRVNArrayAdditionsTest, ForEachSelectWhereAndSingleOrDefault) {
  const std::vector<int> numbers = {1, 2, 3, 4};
  int sum = 0;
  forEach(numbers, [&](int n) { sum += n; });
  EXPECT_EQ(sum, 10);
  EXPECT_EQ(select(numbers, [](int n) { return n * 10; }), (std::vector<int>{10, 20, 30, 40}));
  EXPECT_EQ(where(numbers, [](int n) { return n % 2 == 0; }), (std::vector<int>{2, 4}));
  EXPECT_EQ(where(numbers, [](int n) { return n > 10; }), std::vector<int>{});
  EXPECT_EQ(singleOrDefault(numbers, [](int n) { return n > 2; }), 3);
  EXPECT_EQ(singleOrDefault(numbers, [](int n) { return n > 10; }), std::nullopt);
  // A callback that gives nothing leaves the null object in its place.
  Array values = {Value("a"), Value(1)};
  auto texts = select(values, [](const Value& v) { return v.asString() ? Value(*v.asString() + "!") : Value(); });
  ASSERT_TRUE(texts);
  EXPECT_EQ(*texts, (Array{Value("a!"), Value()}));
}

TEST(CRVNArrayAdditionsTest, EmptyListsGiveNoneNotEmptyLists) {
  const std::vector<int> empty;
  bool called = false;
  forEach(empty, [&](int) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(select(empty, [](int n) { return n; }), std::nullopt);
  EXPECT_EQ(where(empty, [](int) { return true; }), std::nullopt);
  EXPECT_EQ(singleOrDefault(empty, [](int) { return true; }), std::nullopt);
}

TEST(CRVNArrayAdditionsTest, ContainsTexts) {
  const std::vector<std::string> aliases = {"SamsungTV", "LG", "CAST"};
  EXPECT_TRUE(containsNSString(aliases, "samsungtv", false));
  EXPECT_FALSE(containsNSString(aliases, "samsungtv", true));
  EXPECT_TRUE(containsNSString(aliases, "SamsungTV", true));
  EXPECT_FALSE(containsNSString(aliases, "Samsung", false));
  EXPECT_TRUE(containsNSString(Array{Value(1), Value("CAST")}, "cast", false));
  EXPECT_TRUE(containsStringFromArray(aliases, {"ROKU", "LG"}));
  EXPECT_FALSE(containsStringFromArray(aliases, {"lg", "ROKU"}));
  EXPECT_FALSE(containsStringFromArray(aliases, {}));
  EXPECT_TRUE(containsStringFromArray(Array{Value("a"), Value(2)}, {"a"}));
}

TEST(CRVNArrayAdditionsTest, FirstRegexMatchingStringTakesListOrder) {
  const std::vector<std::string> patterns = {"^KD-\\d+", "BRAVIA", ".*"};
  EXPECT_EQ(firstRegexMatchingString(patterns, "KD-55X8000"), "^KD-\\d+");
  EXPECT_EQ(firstRegexMatchingString(patterns, "Sony BRAVIA 2015"), "BRAVIA");
  EXPECT_EQ(firstRegexMatchingString(patterns, ""), ".*");
  EXPECT_EQ(firstRegexMatchingString(std::vector<std::string>{"^a", "b$"}, "xyz"), std::nullopt);
  // A pattern that does not compile matches nothing; the next one is tried.
  EXPECT_EQ(firstRegexMatchingString(Array{Value("(unclosed"), Value(3), Value("xy")}, "xyz"), "xy");
}

TEST(CRVNArrayAdditionsTest, DescriptionsInOneLine) {
  EXPECT_EQ(descriptionsOfItemsInOneLine(std::vector<std::string>{"a", "b c"}), "(\"a\", \"b c\")");
  EXPECT_EQ(descriptionsOfItemsInOneLine(std::vector<std::string>{}), "()");
  EXPECT_EQ(descriptionsOfItemsInOneLine(Array{Value("x"), Value(42), Value(true), Value()}),
            "(\"x\", \"42\", \"1\", \"<null>\")");
}

TEST(CRVNArrayAdditionsTest, KindOfClassForMultipleClasses) {
  CastDevice cast;
  RokuDevice roku;
  DlnaDevice dlna;
  const Device* devices[] = {&cast, &roku, &dlna};
  EXPECT_TRUE((isKindOfClassForMultipleClasses<CastDevice, RokuDevice>(devices[0])));
  EXPECT_TRUE((isKindOfClassForMultipleClasses<CastDevice, RokuDevice>(devices[1])));
  EXPECT_FALSE((isKindOfClassForMultipleClasses<CastDevice, RokuDevice>(devices[2])));
  EXPECT_TRUE((isKindOfClassForMultipleClasses<Device>(devices[2])));
  EXPECT_FALSE((isKindOfClassForMultipleClasses<Device>(static_cast<const Device*>(nullptr))));
}
