#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/defaults/UserDefaults.h"
#include "platform/values/PropertyList.h"
#include "tests/support/TempHome.h"

using namespace crvn;
namespace fs = std::filesystem;

namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { UserDefaults::resetForTesting(); }
  void TearDown() override { UserDefaults::resetForTesting(); }

  fs::path suiteFile(const std::string& suite) const {
    return home_.path() / ".config/CorvaneTV" / (suite + ".plist");
  }

  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::optional<Value> storedValues(const fs::path& path) { return parsePropertyList(readFile(path)); }

  test::TempHome home_;
};

}  // namespace

TEST_F(UserDefaultsTest, StoredValuesTakePrecedenceOverRegisteredOnes) {
  auto& defaults = UserDefaults::standard();
  defaults.registerDefaults(Dict{{"volume", 5}, {"name", "TV"}});
  defaults.registerDefaults(Dict{{"volume", 7}, {"enabled", true}});  // merged over the first
  EXPECT_EQ(defaults.object("volume"), Value(7));
  EXPECT_EQ(defaults.object("name"), Value("TV"));
  EXPECT_EQ(defaults.object("enabled"), Value(true));
  EXPECT_TRUE(defaults.object("missing").isNull());

  defaults.set("volume", 9);
  EXPECT_EQ(defaults.integerForKey("volume"), 9);
  defaults.remove("volume");
  EXPECT_EQ(defaults.integerForKey("volume"), 7);
  defaults.set("name", "Living room");
  defaults.set("name", Value());  // a null value removes
  EXPECT_EQ(defaults.stringForKey("name"), "TV");

  EXPECT_EQ(defaults.dictionaryRepresentation(), (Dict{{"volume", 7}, {"name", "TV"}, {"enabled", true}}));
  EXPECT_EQ(storedValues(suiteFile("CorvaneTV")), Value(Dict{})) << "registered values are never written";
}

TEST_F(UserDefaultsTest, TypedGettersAnswerTheirEmptyValueForOtherTypes) {
  auto& defaults = UserDefaults::standard();
  defaults.registerDefaults(
      Dict{{"bool", true}, {"int", 42}, {"real", 2.75}, {"text", "hello"}, {"list", Array{1}}, {"zero", 0}});
  struct Expected {
    const char* key;
    bool b;
    int64_t i;
    double d;
    std::string s;
    std::optional<std::string> sv;
  };
  const std::vector<Expected> cases = {
      {"bool", true, 1, 1.0, "", std::nullopt},     {"int", true, 42, 42.0, "", std::nullopt},
      {"real", true, 2, 2.75, "", std::nullopt},    {"zero", false, 0, 0.0, "", std::nullopt},
      {"text", false, 0, 0.0, "hello", "hello"},    {"list", false, 0, 0.0, "", std::nullopt},
      {"missing", false, 0, 0.0, "", std::nullopt},
  };
  for (const Expected& e : cases) {
    EXPECT_EQ(defaults.boolForKey(e.key), e.b) << e.key;
    EXPECT_EQ(defaults.integerForKey(e.key), e.i) << e.key;
    EXPECT_EQ(defaults.doubleForKey(e.key), e.d) << e.key;
    EXPECT_EQ(defaults.stringForKey(e.key), e.s) << e.key;
    EXPECT_EQ(defaults.stringValue(e.key), e.sv) << e.key;
  }
}

TEST_F(UserDefaultsTest, StoredValuesSurviveAFreshStart) {
  const Value everything =
      Dict{{"flag", true},
           {"count", int64_t(1) << 40},
           {"ratio", 0.5},
           {"name", "caf\xc3\xa9"},
           {"blob", Data{0, 1, 2}},
           {"when", Date{std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))}},
           {"list", Array{1, "x"}},
           {"nested", Dict{{"k", "v"}}}};
  auto& defaults = UserDefaults::standard();
  defaults.registerDefaults(Dict{{"registered", 1}});
  for (const auto& [key, value] : *everything.asDict()) defaults.set(key, value);

  UserDefaults::resetForTesting();
  auto& fresh = UserDefaults::standard();
  for (const auto& [key, value] : *everything.asDict()) EXPECT_EQ(fresh.object(key), value) << key;
  EXPECT_TRUE(fresh.object("registered").isNull());
  EXPECT_EQ(storedValues(suiteFile("CorvaneTV")), everything);
  EXPECT_NE(readFile(suiteFile("CorvaneTV")).find("<?xml"), std::string::npos);
}

TEST_F(UserDefaultsTest, TheFileFollowsXdgConfigHome) {
  const fs::path config = home_.path() / "xdg-config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);  // TempHome restores it
  UserDefaults::standard().set("where", "xdg");
  EXPECT_EQ(storedValues(config / "CorvaneTV/CorvaneTV.plist"), Value(Dict{{"where", "xdg"}}));
  EXPECT_FALSE(fs::exists(suiteFile("CorvaneTV")));
}

TEST_F(UserDefaultsTest, SuitesAreSeparateObjectsAndFiles) {
  auto first = UserDefaults::suite("First");
  auto second = UserDefaults::suite("Second");
  EXPECT_EQ(UserDefaults::suite("First"), first);
  EXPECT_EQ(UserDefaults::suite(UserDefaults::kStandardSuiteName).get(), &UserDefaults::standard());
  EXPECT_EQ(first->suiteName(), "First");

  first->set("shared", 1);
  second->set("shared", 2);
  EXPECT_EQ(first->integerForKey("shared"), 1);
  EXPECT_EQ(second->integerForKey("shared"), 2);
  EXPECT_TRUE(UserDefaults::standard().object("shared").isNull());
  EXPECT_EQ(storedValues(suiteFile("First")), Value(Dict{{"shared", 1}}));
  EXPECT_EQ(storedValues(suiteFile("Second")), Value(Dict{{"shared", 2}}));
  EXPECT_FALSE(fs::exists(suiteFile("CorvaneTV")));
}

TEST_F(UserDefaultsTest, ACorruptFileReadsAsEmptyAndIsReplacedOnlyByTheNextChange) {
  const fs::path file = suiteFile("CorvaneTV");
  fs::create_directories(file.parent_path());
  const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>half";
  std::ofstream(file) << garbage;

  auto& defaults = UserDefaults::standard();
  defaults.registerDefaults(Dict{{"half", "registered"}});
  EXPECT_EQ(defaults.stringForKey("half"), "registered");
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(readFile(file), garbage);

  defaults.set("fresh", true);
  EXPECT_EQ(storedValues(file), Value(Dict{{"fresh", true}}));
}

TEST_F(UserDefaultsTest, SynchronizeWritesWhatAFailedWriteLeftBehind) {
  const fs::path folder = suiteFile("CorvaneTV").parent_path();
  fs::create_directories(folder.parent_path());
  std::ofstream(folder) << "a file where the folder belongs";

  auto& defaults = UserDefaults::standard();
  defaults.set("kept", 1);
  EXPECT_EQ(defaults.integerForKey("kept"), 1);
  EXPECT_FALSE(defaults.synchronize());

  fs::remove(folder);
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(storedValues(suiteFile("CorvaneTV")), Value(Dict{{"kept", 1}}));
}

TEST_F(UserDefaultsTest, ConcurrentReadsAndWritesKeepEveryValue) {
  constexpr int kThreads = 8;
  constexpr int kKeysPerThread = 25;
  auto defaults = UserDefaults::suite("Concurrent");
  defaults->registerDefaults(Dict{{"base", 1}});

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeysPerThread; ++k) {
        const std::string key = "t" + std::to_string(t) + "-" + std::to_string(k);
        defaults->set(key, k);
        EXPECT_EQ(defaults->integerForKey(key), k);
        EXPECT_EQ(defaults->integerForKey("base"), 1);
        (void)defaults->object("t" + std::to_string((t + 1) % kThreads) + "-0");
        (void)defaults->dictionaryRepresentation();
      }
    });
  }
  for (auto& thread : threads) thread.join();

  UserDefaults::resetForTesting();
  const Value stored = UserDefaults::suite("Concurrent")->dictionaryRepresentation();
  EXPECT_EQ(stored.asDict()->size(), size_t(kThreads * kKeysPerThread));
  for (int t = 0; t < kThreads; ++t)
    for (int k = 0; k < kKeysPerThread; ++k)
      EXPECT_EQ(stored["t" + std::to_string(t) + "-" + std::to_string(k)], Value(k));
}
