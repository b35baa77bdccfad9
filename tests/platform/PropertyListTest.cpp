#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <random>

#include "platform/values/PropertyList.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

Date dateAt(std::chrono::system_clock::duration sinceUnixEpoch) {
  return Date{std::chrono::system_clock::time_point(sinceUnixEpoch)};
}

// Every kind of value a property list holds, with whole-second dates (the XML
// form keeps no fraction of a second).
Value sampleDocument() {
  return Dict{
      {"flag", true},
      {"off", false},
      {"zero", 0},
      {"negative", -1},
      {"min", std::numeric_limits<int64_t>::min()},
      {"max", std::numeric_limits<int64_t>::max()},
      {"real", 0.1},
      {"tiny", -2.5e-300},
      {"text", "caf\xc3\xa9 <&> \xf0\x9f\x98\x80"},
      {"empty", ""},
      {"bytes", Data{0, 1, 2, 0xfe, 0xff}},
      {"noBytes", Data{}},
      {"date", dateAt(1700000000s)},
      {"beforeReference", dateAt(900000000s)},
      {"list", Array{1, "two", Array{3.5}, Dict{{"k", "v"}}, Array{}}},
      {"nested", Dict{{"inner", Dict{{"deeper", Dict{}}}}}},
  };
}

std::vector<std::string> keysOf(const Value& value) {
  std::vector<std::string> keys;
  if (const Dict* dict = value.asDict())
    for (const auto& [key, v] : *dict) keys.push_back(key);
  return keys;
}

Value nestedArrays(size_t depth) {
  Value value = Array{};
  for (size_t i = 1; i < depth; ++i) value = Array{value};
  return value;
}

std::string nestedXml(size_t depth) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
  for (size_t i = 0; i < depth; ++i) xml += "<array>";
  for (size_t i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</plist>";
}

// A binary property list spelt out object by object, with 4-byte offsets and
// references, so that tests can build shapes no writer would produce.
Data handMadeBinary(const std::vector<Data>& objects, uint64_t top = 0) {
  auto bigEndian = [](Data& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
  };
  Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  for (const Data& object : objects) {
    offsets.push_back(out.size());
    out.insert(out.end(), object.begin(), object.end());
  }
  const uint64_t table = out.size();
  for (uint64_t offset : offsets) bigEndian(out, offset, 4);
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 4, 4});
  bigEndian(out, objects.size(), 8);
  bigEndian(out, top, 8);
  bigEndian(out, table, 8);
  return out;
}

// An array object holding the given 4-byte references.
Data arrayObject(std::vector<uint32_t> refs) {
  Data object{uint8_t(0xA0 | refs.size())};
  for (uint32_t ref : refs)
    for (int i = 3; i >= 0; --i) object.push_back(uint8_t(ref >> (8 * i)));
  return object;
}

const Data kIntegerZero{0x10, 0x00};

}  // namespace

TEST(PropertyListTest, XmlAndBinaryRoundTripEveryKindOfValue) {
  const Value document = sampleDocument();
  const std::string xml = writeXmlPropertyList(document);
  const Data binary = writeBinaryPropertyList(document);
  ASSERT_NE(xml.find("<plist"), std::string::npos);
  ASSERT_EQ(std::string(binary.begin(), binary.begin() + 8), "bplist00");

  for (const auto& parsed : {parsePropertyList(xml), parsePropertyList(binary)}) {
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, document);
    EXPECT_EQ(keysOf(*parsed), keysOf(document));
  }
}

TEST(PropertyListTest, ScalarRootsRoundTrip) {
  for (const Value& value : {Value("just text"), Value(int64_t(-42)), Value(2.5), Value(true)}) {
    EXPECT_EQ(parsePropertyList(writeXmlPropertyList(value)), value);
    EXPECT_EQ(parsePropertyList(writeBinaryPropertyList(value)), value);
  }
}

TEST(PropertyListTest, BinaryKeepsDatesToTheMicrosecond) {
  const Value dates = Array{dateAt(1700000000s + 123456us), dateAt(978307200s - 1500ms),
                            dateAt(978307200s + 999999us), dateAt(-86400s)};
  EXPECT_EQ(parsePropertyList(writeBinaryPropertyList(dates)), dates);
}

TEST(PropertyListTest, DictionariesKeepDocumentOrder) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>zeta</key><integer>1</integer>
  <key>alpha</key><string>a</string>
  <key>mid</key><dict><key>y</key><true/><key>b</key><false/></dict>
</dict></plist>)";
  const auto parsed = parsePropertyList(xml);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(keysOf(*parsed), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(keysOf((*parsed)["mid"]), (std::vector<std::string>{"y", "b"}));

  const auto again = parsePropertyList(writeBinaryPropertyList(*parsed));
  ASSERT_TRUE(again);
  EXPECT_EQ(keysOf(*again), (std::vector<std::string>{"zeta", "alpha", "mid"}));
}

TEST(PropertyListTest, NullsAreLeftOut) {
  const Value withNulls = Dict{{"gone", nullptr}, {"kept", 1}, {"list", Array{nullptr, 2, nullptr}}};
  const Value expected = Dict{{"kept", 1}, {"list", Array{2}}};
  EXPECT_EQ(parsePropertyList(writeXmlPropertyList(withNulls)), expected);
  EXPECT_EQ(parsePropertyList(writeBinaryPropertyList(withNulls)), expected);
  EXPECT_TRUE(writeXmlPropertyList(Value()).empty());
  EXPECT_TRUE(writeBinaryPropertyList(Value()).empty());
}

TEST(PropertyListTest, MalformedDocumentsGiveNoValue) {
  const std::string xml = writeXmlPropertyList(sampleDocument());
  const Data binary = writeBinaryPropertyList(sampleDocument());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"garbage", "this is not a property list"},
      {"xml cut inside the root dictionary", xml.substr(0, xml.size() / 2)},
      {"xml cut inside a tag", xml.substr(0, xml.find("<integer>") + 4)},
      {"mismatched tags", "<plist><array><string>x</dict></array></plist>"},
      {"element closed by another", "<plist><integer>12</string></plist>"},
      {"binary cut in half", std::string(binary.begin(), binary.begin() + binary.size() / 2)},
      {"binary magic only", "bplist00"},
  };
  for (const auto& [name, text] : cases) EXPECT_FALSE(parsePropertyList(text)) << name;
}

TEST(PropertyListTest, EveryTruncationOfABinaryDocumentIsRefused) {
  const Data binary = writeBinaryPropertyList(sampleDocument());
  for (size_t length = 0; length < binary.size(); ++length)
    EXPECT_FALSE(parsePropertyList(std::span(binary.data(), length))) << length;
}

TEST(PropertyListTest, CorruptedDocumentsNeverCrash) {
  const std::string xml = writeXmlPropertyList(sampleDocument());
  const Data binary = writeBinaryPropertyList(sampleDocument());
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    Data bytes = round % 2 ? binary : Data(xml.begin(), xml.end());
    for (int flips = 1 + int(random() % 4); flips > 0; --flips)
      bytes[random() % bytes.size()] = uint8_t(random());
    if (auto parsed = parsePropertyList(bytes)) (void)writeBinaryPropertyList(*parsed);
  }
  for (size_t length = 0; length < xml.size(); length += 7) (void)parsePropertyList(xml.substr(0, length));
}

TEST(PropertyListTest, NestingIsCapped) {
  struct Case {
    size_t depth;
    bool accepted;
  };
  for (const Case& c : {Case{128, true}, Case{129, false}}) {
    const Value value = nestedArrays(c.depth);
    EXPECT_EQ(parsePropertyList(writeXmlPropertyList(value)).has_value(), c.accepted) << c.depth;
    EXPECT_EQ(parsePropertyList(writeBinaryPropertyList(value)).has_value(), c.accepted) << c.depth;
  }
  EXPECT_FALSE(parsePropertyList(nestedXml(1'000'000)));
}

TEST(PropertyListTest, HostileBinaryObjectGraphsAreRefused) {
  // A chain of 100000 arrays, each holding the next.
  std::vector<Data> chain;
  for (uint32_t i = 1; i < 100000; ++i) chain.push_back(arrayObject({i}));
  chain.push_back(kIntegerZero);
  EXPECT_FALSE(parsePropertyList(handMadeBinary(chain)));

  // Forty arrays, each holding the next twice: 2^40 nodes once expanded.
  std::vector<Data> doubling;
  for (uint32_t i = 1; i <= 40; ++i) doubling.push_back(arrayObject({i, i}));
  doubling.push_back(kIntegerZero);
  EXPECT_FALSE(parsePropertyList(handMadeBinary(doubling)));

  EXPECT_FALSE(parsePropertyList(handMadeBinary({arrayObject({0})})));  // holds itself
  EXPECT_FALSE(parsePropertyList(handMadeBinary({arrayObject({1})})));  // a reference past the table
  EXPECT_FALSE(parsePropertyList(handMadeBinary({kIntegerZero}, 1)));   // a top object past the table

  // The same shapes within bounds are read, shared references as copies.
  const auto shared =
      parsePropertyList(handMadeBinary({arrayObject({1, 1}), arrayObject({2}), kIntegerZero}));
  EXPECT_EQ(shared, Value(Array{Array{0}, Array{0}}));
}

TEST(PropertyListTest, PlistutilReadsTheBinaryOutput) {
  const char* tool = "/usr/bin/plistutil";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "plistutil is not installed";
  test::TempDir dir;
  const auto file = dir.path() / "sample.plist";
  const Data binary = writeBinaryPropertyList(sampleDocument());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(binary.data()), binary.size());

  const std::string command = std::string(tool) + " -i " + file.string() + " -f xml -o -";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);

  ASSERT_NE(output.find("<?xml"), std::string::npos);
  EXPECT_EQ(parsePropertyList(output), sampleDocument());
}
