#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "app/engine/AudioDriverManager.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/values/Json.h"
#include "tests/app/engine/CaptureTestFakes.h"
#include "tests/support/HttpRecorder.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

// A fresh run of the program: private home, defaults read afresh, a new manager.
class AudioDriverManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capturetest::useSourceResources();
    setenv("PULSE_SERVER", ("unix:" + (home.path() / "no-server").string()).c_str(), 1);
    UserDefaults::resetForTesting();
    AudioDriverManager::resetSharedInstanceForTesting();
  }
  void TearDown() override {
    AudioDriverManager::resetSharedInstanceForTesting();
    UserDefaults::resetForTesting();
    unsetenv("PULSE_SERVER");
  }
  AudioDriverManager& manager() { return AudioDriverManager::sharedInstance(); }
  void writeCache(const std::string& text) {
    std::filesystem::create_directories(manager().audioDriversListPath().parent_path());
    std::ofstream(manager().audioDriversListPath()) << text;
  }
  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  test::TempHome home;
};

Array listOf(const std::string& json) {
  auto value = parseJson(json);
  return value && value->asArray() ? *value->asArray() : Array{};
}

TEST_F(AudioDriverManagerTest, VersionBoundsIncludeBothEnds) {
  struct Case {
    OSVersion running;
    std::optional<std::string> bound;
    bool since, before;
  };
  const Case cases[] = {
      {{10, 15, 0}, "10.15", true, true},   {{13, 6, 0}, "10.15", true, false},  {{13, 6, 0}, "13.99", false, true},
      {{10, 15, 0}, "10.14", true, false},  {{10, 15, 0}, "11", true, true},     {{10, 15, 0}, std::nullopt, true, true},
      {{10, 15, 0}, "10.15.1", false, true}, {{10, 15, 1}, "10.15.1", true, true}, {{10, 15, 2}, "10.15.1", true, false},
      {{10, 16, 0}, "10.15.9", true, false}, {{9, 99, 0}, "10.0", false, true},    {{10, 15, 0}, "1.2.3.4", true, true},
      {{10, 15, 7}, "10.15", true, true},   {{6, 1, 0}, "x.y", true, false},
  };
  for (const auto& c : cases) {
    manager().setCurrentOSVersionForTesting(c.running);
    EXPECT_EQ(manager().isCurrentOSVersionSince(c.bound), c.since) << c.bound.value_or("none");
    EXPECT_EQ(manager().isCurrentOSVersionBefore(c.bound), c.before) << c.bound.value_or("none");
  }
}

TEST_F(AudioDriverManagerTest, ValidDriversAreOrderedBestFirst) {
  struct Case {
    const char* name;
    const char* list;
    std::optional<std::string> best;
  };
  const Case cases[] = {
      {"two valid", R"({"audiodrivers":[{"uniqueID":"a","minOSversion":"10.15","maxOSversion":"13.99","audiodriverID":1},
                                        {"uniqueID":"b","minOSversion":"10.15","audiodriverID":3},
                                        {"uniqueID":"c","maxOSversion":"10.14","audiodriverID":9}]})", "b"},
      {"string ids", R"({"audiodrivers":[{"uniqueID":"a","audiodriverID":"2.1"},{"uniqueID":"b","audiodriverID":"2.3"}]})", "b"},
      {"empty list", R"({"audiodrivers":[]})", std::nullopt},
      {"mixed id types", R"({"audiodrivers":[{"uniqueID":"a","audiodriverID":"2"},{"uniqueID":"b","audiodriverID":3}]})", std::nullopt},
      {"bound not a string", R"({"audiodrivers":[{"uniqueID":"a","minOSversion":10,"audiodriverID":1}]})", std::nullopt},
  };
  manager().setCurrentOSVersionForTesting({10, 15, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeCache(c.list);
    manager().loadAudioDriversListFromCache();
    auto best = manager().bestDriver();
    EXPECT_EQ(best.has_value(), c.best.has_value());
    if (best && c.best) {
      EXPECT_EQ(*(*best)["uniqueID"].asString(), *c.best);
    }
  }
}

TEST_F(AudioDriverManagerTest, ParsingYieldsAListOnlyFromAnObjectWithAnArrayOfObjects) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false},
      {"not json", false},
      {"[1,2]", false},
      {R"({"other":[]})", false},
      {R"({"audiodrivers":"x"})", false},
      {R"({"audiodrivers":[1]})", false},
      {R"({"audiodrivers":[{"uniqueID":"a"}]})", true},
      {R"({"audiodrivers":[]})", true},
  };
  for (const auto& [text, yields] : cases)
    EXPECT_EQ(manager().driversListFromJSONData(text).has_value(), yields) << text.value_or("none");
}

TEST_F(AudioDriverManagerTest, LoadsTheCacheElseTheBundledList) {
  // No cache: the bundled list.
  auto bundled = manager().driversList();
  ASSERT_TRUE(bundled);
  ASSERT_EQ(bundled->size(), 1u);
  EXPECT_EQ(*(*bundled)[0]["uniqueID"].asString(), AudioDriverManager::kDriverID_v2_3);
  // A cache replaces it.
  writeCache(R"({"audiodrivers":[{"uniqueID":"from-cache"}]})");
  manager().loadAudioDriversListFromCache();
  EXPECT_EQ(*(*manager().driversList())[0]["uniqueID"].asString(), "from-cache");
  // A broken cache leaves the list in memory.
  writeCache("{broken");
  manager().loadAudioDriversListFromCache();
  EXPECT_EQ(*(*manager().driversList())[0]["uniqueID"].asString(), "from-cache");
  // At the next start the broken cache gives way to the bundled list.
  AudioDriverManager::resetSharedInstanceForTesting();
  EXPECT_EQ(*(*manager().driversList())[0]["uniqueID"].asString(), AudioDriverManager::kDriverID_v2_3);
}

TEST_F(AudioDriverManagerTest, ListEqualityNeedsBothListsOfDictionaries) {
  const auto a = listOf(R"([{"k":1}])");
  EXPECT_TRUE(AudioDriverManager::driverlist(a, a));
  EXPECT_FALSE(AudioDriverManager::driverlist(a, listOf(R"([{"k":2}])")));
  EXPECT_FALSE(AudioDriverManager::driverlist(a, std::nullopt));
  EXPECT_FALSE(AudioDriverManager::driverlist(listOf("[1]"), listOf("[1]")));
}

TEST_F(AudioDriverManagerTest, WritesTheCacheThroughATemporaryFile) {
  EXPECT_FALSE(manager().writeToCacheWithJsonFileData(std::nullopt));
  ASSERT_TRUE(manager().writeToCacheWithJsonFileData(std::string("{\"audiodrivers\":[]}")));
  EXPECT_EQ(readFile(manager().audioDriversListPath()), "{\"audiodrivers\":[]}");
  EXPECT_FALSE(std::filesystem::exists(manager().tmpAudioDriversListPath()));
  EXPECT_EQ(manager().audioDriversListPath().filename(), "audiodrivers_CRVN.json");
}

TEST_F(AudioDriverManagerTest, TheSupportPageIsAlwaysAWebAddress) {
  struct Case {
    const char* supportURL;
    const char* host;
    std::string expected;
  };
  const Case cases[] = {
      {"https://drivers.test/v23", "", "https://drivers.test/v23"},
      {"HTTP://drivers.test/v23", "", "HTTP://drivers.test/v23"},
      {"javascript:alert(1)", "https://corvanetv.test", "https://corvanetv.test/download-audio-driver/"},
      {"file:///etc/passwd", "https://corvanetv.test/", "https://corvanetv.test/download-audio-driver/"},
      {"http:", "https://corvanetv.test", "https://corvanetv.test/download-audio-driver/"},
      {"smb://share/driver.pkg", "", ""},
      {"https://drivers.test/v23", "ftp://corvanetv.test", "https://drivers.test/v23"},
      {"ssh://x", "ftp://corvanetv.test", ""},
  };
  manager().setCurrentOSVersionForTesting({10, 15, 0});
  for (const auto& c : cases) {
    UserDefaults::standard().set(CRVNSettings::kAudioDriverSupportHostKey, Value(c.host));
    writeCache(std::string(R"({"audiodrivers":[{"uniqueID":"a","audiodriverID":1,"supportURL":")") + c.supportURL +
               "\"}]}");
    manager().loadAudioDriversListFromCache();
    EXPECT_EQ(manager().supportPageURLBestAudioDriver(), c.expected) << c.supportURL;
  }
}

TEST_F(AudioDriverManagerTest, RecognisesTheDriverByItsWholeName) {
  const std::pair<const char*, bool> cases[] = {
      {"CorvaneTV Audio", true}, {"CorvaneTV Audio 2", false}, {"CorvaneTV Aud", false}, {"corvanetv audio", false}, {"", false}};
  for (auto [description, isDriver] : cases) {
    AudioSink sink;
    sink.description = description;
    EXPECT_EQ(AudioDriverManager::isAudioDeviceCorvaneDriver(sink), isDriver) << description;
  }
}

TEST_F(AudioDriverManagerTest, WithoutASoundServerThereIsNoDriverAndSoundIsSilent) {
  UserDefaults::standard().set("enableAudio", Value(true));
  EXPECT_FALSE(manager().isAudioDriverInstalled());
  EXPECT_FALSE(manager().isValidAudioDriverInstalled());
  EXPECT_FALSE(manager().isSystemAudioEnabled());
  EXPECT_TRUE(manager().isGeneratingSilentAudioStream());
  EXPECT_FALSE(manager().currentAVCaptureDevice());
  EXPECT_FALSE(manager().isInstalledAudioDriverVersion(-1, 0));
  EXPECT_FALSE(manager().configureSystemAudioOutputDevice());
}

class AudioDriverListDownloadTest : public AudioDriverManagerTest {};

TEST_F(AudioDriverListDownloadTest, ADifferentListReplacesTheCacheAndAnEqualOneDoesNot) {
  const std::string newer = R"({"audiodrivers":[{"uniqueID":"new","audiodriverID":24}]})";
  test::HttpRecorder server({.body = newer});
  ASSERT_TRUE(server.running()) << server.error();
  UserDefaults::standard().set(CRVNSettings::kAudioDriverListHostKey, Value(server.baseUrl()));
  manager().waitForDownloadsForTesting();  // the download started by the creation
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(std::regex_match(server.requests()[0].path, std::regex(R"(/audiodrivers\.json\?dummy=\d{14})")))
      << server.requests()[0].path;
  EXPECT_EQ(readFile(manager().audioDriversListPath()), newer);
  // The list in memory changes only at the next load.
  EXPECT_EQ(*(*manager().driversList())[0]["uniqueID"].asString(), AudioDriverManager::kDriverID_v2_3);
  manager().loadAudioDriversListFromCache();
  EXPECT_EQ(*(*manager().driversList())[0]["uniqueID"].asString(), "new");
  // The same list again leaves the cache file alone.
  std::filesystem::remove(manager().audioDriversListPath());
  manager().updateAudioDriversListFromServer();
  manager().waitForDownloadsForTesting();
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(manager().audioDriversListPath()));
}

TEST_F(AudioDriverListDownloadTest, NothingIsSentWithoutAHostOrForAnotherScheme) {
  test::HttpRecorder server({.body = "{}"});
  ASSERT_TRUE(server.running()) << server.error();
  manager().updateAudioDriversListFromServer();
  UserDefaults::standard().set(CRVNSettings::kAudioDriverListHostKey, Value("file:///etc"));
  manager().updateAudioDriversListFromServer();
  manager().waitForDownloadsForTesting();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(manager().audioDriversListPath()));
}

TEST_F(AudioDriverListDownloadTest, ABodyThatIsNoListIsIgnored) {
  test::HttpRecorder server({.status = 404, .body = "<html>not found</html>"});
  ASSERT_TRUE(server.running()) << server.error();
  UserDefaults::standard().set(CRVNSettings::kAudioDriverListHostKey, Value(server.baseUrl()));
  manager().updateAudioDriversListFromServer();
  manager().waitForDownloadsForTesting();
  EXPECT_EQ(server.requests().size(), 2u);  // creation and the explicit refresh
  EXPECT_FALSE(std::filesystem::exists(manager().audioDriversListPath()));
}

}  // namespace
}  // namespace crvn
