#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNBase64.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNResourceManager.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/values/PropertyList.h"
#include "tests/corvanetvsdk/CRVNModel/Capabilities/CapabilitiesTestSupport.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/HttpRecorder.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

namespace fs = std::filesystem;
using Manager = CRVNRendererCapabilitiesManager;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A small document whose one alias pattern names it.
Dict markedDocument(const std::string& marker, std::optional<std::string> version) {
  Dict document;
  if (version) document.set("version", *version);
  document.set("Aliases", Dict{{"^" + marker + "$", marker}});
  document.set("RendererWorkarounds", Dict{{marker, Array{"NoHTTPS"}}});
  return document;
}

// Each test has a private HOME, a private resource folder (the program's
// copy) and a log file to read.
class CapabilitiesManagerTest : public ::testing::Test {
 protected:
  CapabilitiesManagerTest() {
    setenv("CRVN_RESOURCE_DIR", resources.path().c_str(), 1);
    UserDefaults::resetForTesting();
    CRVNLogger::instance().reloadPathsForTesting();
    CRVNLogger::instance().prepare();
  }
  ~CapabilitiesManagerTest() override {
    CRVNLogger::instance().waitUntilWritten();
    CRVNLogger::instance().closeLogFile();
    unsetenv("CRVN_RESOURCE_DIR");
    unsetenv("CRVNLocalUPnPSettings");
  }

  std::string logText() {
    CRVNLogger::instance().waitUntilWritten();
    return readFile(CRVNLogger::instance().logDirURL() / "corvanetv.log");
  }
  void writeBundleCopy(const Dict& document) {
    std::ofstream(resources.path() / "capabilities.plist") << writeXmlPropertyList(Value(document));
  }
  static void writeCache(const std::string& bytes) { std::ofstream(Manager::capListPath()) << bytes; }
  static bool hasAlias(const Manager& manager, const std::string& alias) {
    for (const auto& [pattern, value] : manager.tables()->aliases)
      if (value.asString() && *value.asString() == alias) return true;
    return false;
  }

  test::TempHome home;
  test::TempDir resources;
};

TEST_F(CapabilitiesManagerTest, WithoutCacheOrProgramCopyTheBuiltInTextIsApplied) {
  Manager manager;
  EXPECT_TRUE(manager.setDefaultDevicesList());
  EXPECT_NE(logText().find("Capabilities Manager: hard coded CapabilitiesPList loaded (default)"),
            std::string::npos);
  EXPECT_EQ(manager.tables()->aliases.size(), 67u);
  EXPECT_EQ(manager.tables()->aliasesByManufacturer.size(), 4u);
  EXPECT_FALSE(fs::exists(Manager::capListPath()));

  // The applied copy is a binary property list in the Library.
  fs::path applied =
      CRVNResourceManager::sharedResourceManager().pathForResourceInLibrary("RendererCapabilities", "plist");
  std::string bytes = readFile(applied);
  EXPECT_EQ(bytes.substr(0, 8), "bplist00");
  EXPECT_EQ(parsePropertyList(bytes), Value(test::standardDocument()));
  int converted = test::runCommand(
      {"plistutil", "-i", applied.string(), "-f", "xml", "-o", (home.path() / "x.plist").string()});
  if (converted != -1) {
    EXPECT_EQ(converted, 0);  // plistutil reads it, when installed
  }

  // A new manager applies the stored copy at once.
  Manager next;
  EXPECT_EQ(next.tables()->aliases.size(), 67u);
}

TEST_F(CapabilitiesManagerTest, AProgramCopyWithoutCacheIsCachedAndUsed) {
  writeBundleCopy(markedDocument("BUNDLED", "3"));
  Manager manager;
  EXPECT_TRUE(manager.setDefaultDevicesList());
  EXPECT_EQ(parsePropertyList(readFile(Manager::capListPath())), Value(markedDocument("BUNDLED", "3")));
  EXPECT_TRUE(hasAlias(manager, "BUNDLED"));
  std::string log = logText();
  EXPECT_NE(log.find("Capabilities Manager: Cache updated with internal capabilities.plist"),
            std::string::npos);
  EXPECT_NE(log.find("Capabilities Manager: Current Capabilities plist version 3"), std::string::npos);
}

TEST_F(CapabilitiesManagerTest, TheCacheComesFirstAndABrokenCacheFallsBack) {
  writeBundleCopy(markedDocument("BUNDLED", "3"));
  struct Case {
    std::string cache;
    const char* expectedAlias;
  } cases[] = {
      {writeXmlPropertyList(Value(markedDocument("CACHED", "2"))), "CACHED"},
      {"<html><body>404</body></html>", "BUNDLED"},
      {writeXmlPropertyList(Value(Array{"not", "a", "dictionary"})), "BUNDLED"},
  };
  for (const Case& c : cases) {
    writeCache(c.cache);
    Manager manager;
    EXPECT_TRUE(manager.setDefaultDevicesList());
    EXPECT_TRUE(hasAlias(manager, c.expectedAlias)) << c.expectedAlias;
  }
  EXPECT_NE(logText().find("Capabilities Manager: PROPERTY LIST PARSE ERROR: "), std::string::npos);
}

TEST_F(CapabilitiesManagerTest, SupportedAliasesFilterTheAliasTableAndMissingSectionsEmptyTables) {
  Manager manager;
  Dict document = test::standardDocument();
  document.set("Aliases", Dict{{"^Chromecast", "CAST"}, {"^UE55", "SamsungTV"}});
  manager.setSupportedAliases({"CAST"});
  EXPECT_TRUE(manager.setDevicesListFromPropertyList(document));
  EXPECT_EQ(manager.tables()->aliases, (Dict{{"^Chromecast", "CAST"}}));
  EXPECT_FALSE(manager.tables()->rendererWorkaroundsLists.empty());

  document.erase("RendererWorkarounds");
  document.erase("KeyValueSettings");
  manager.setDevicesListFromPropertyList(document);
  EXPECT_TRUE(manager.tables()->rendererWorkaroundsLists.empty());
  EXPECT_FALSE(manager.tables()->keyValueSettings);
}

TEST_F(CapabilitiesManagerTest, BytesThatDoNotParseOrDoNotCompileChangeNothing) {
  Manager manager;
  manager.setDevicesListFromPropertyList(markedDocument("FIRST", "1"));
  const std::string cases[] = {
      "<!DOCTYPE html><html><body>Bad gateway</body></html>",
      writeXmlPropertyList(Value(Array{})),
      writeXmlPropertyList(Value(Dict{{"Aliases", Dict{{"([unclosed", "BROKEN"}}}})),
      writeXmlPropertyList(Value(Dict{{"AliasesByManufacturer", Dict{{"ok", "not a dictionary"}}}})),
  };
  for (const std::string& bytes : cases) EXPECT_FALSE(manager.setDevicesListFromData(bytes)) << bytes;
  EXPECT_TRUE(hasAlias(manager, "FIRST"));
  EXPECT_NE(logText().find("PROPERTY LIST PARSE ERROR: "), std::string::npos);
  EXPECT_TRUE(manager.setDevicesListFromData(writeXmlPropertyList(Value(markedDocument("SECOND", "2")))));
  EXPECT_TRUE(hasAlias(manager, "SECOND"));
}

TEST_F(CapabilitiesManagerTest, AHandedOverDocumentIsAppliedThenUnsupportedDevicesAreRechecked) {
  test::FakeMainLoop loop;
  for (bool localSettings : {false, true}) {
    if (localSettings) setenv("CRVNLocalUPnPSettings", "YES", 1);
    Manager manager;
    int rechecks = 0;
    manager.setRecheckUnsupportedDevicesHandler([&] { ++rechecks; });
    std::string marker = localSettings ? "IGNORED" : "HANDED";
    std::string bytes = writeXmlPropertyList(Value(markedDocument(marker, "5")));
    manager.loadDeviceCapabilities(CRVNBase64::encode(Data(bytes.begin(), bytes.end())));
    EXPECT_EQ(rechecks, 0);  // asked on the main queue, without waiting
    loop.runUntilIdle();
    EXPECT_EQ(rechecks, 1);
    EXPECT_EQ(hasAlias(manager, marker), !localSettings);
  }
  EXPECT_NE(logText().find("Loaded renderer capabilities."), std::string::npos);
}

TEST_F(CapabilitiesManagerTest, VersionsCompareNumerically) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {{"1.10", "1.9", 1}, {"1.9", "1.10", -1},  {"2", "2", 0},  {"2.0", "2", 1},
               {"007", "7", 0},    {"1.2a", "1.2b", -1}, {"10", "9", 1}, {"", "1", -1}};
  for (const Case& c : cases) EXPECT_EQ(Manager::compareVersions(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST_F(CapabilitiesManagerTest, TheProgramCopyIsTheBuiltInTextWithAVersion) {
  const char* source = std::getenv("CRVN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  auto shipped = parsePropertyList(readFile(fs::path(source) / "resources" / "capabilities.plist"));
  ASSERT_TRUE(shipped && shipped->asDict());
  Dict withoutVersion = *shipped->asDict();
  EXPECT_TRUE(withoutVersion.erase("version"));
  EXPECT_EQ(withoutVersion, test::standardDocument());
  EXPECT_FALSE(CRVNRendererCapabilityTables::firstInvalidPattern(test::standardDocument()));

  auto embedded = parsePropertyList(CRVNStandardCapabilities::embeddedCapabilities());
  ASSERT_TRUE(embedded && embedded->asDict());
  EXPECT_EQ((*embedded)["Aliases"].asDict()->size(), 24u);
  EXPECT_EQ((*embedded)["RendererCapabilities"].asDict()->size(), 13u);
  EXPECT_EQ((*embedded)["RendererSequences"].asDict()->size(), 12u);
  EXPECT_EQ((*embedded)["RendererWorkarounds"].asDict()->size(), 8u);
  Manager manager;
  EXPECT_TRUE(manager.setDevicesListFromData(CRVNStandardCapabilities::embeddedCapabilities()));
}

// --- Download against a local HTTPS host --------------------------------------

class CapabilitiesDownloadTest : public CapabilitiesManagerTest {
 protected:
  void SetUp() override {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  }
  // Serves the body with the status, points the settings at the host and
  // downloads once; answers the requests the host saw.
  std::vector<test::RecordedRequest> download(Manager& manager, int status, const std::string& body) {
    test::HttpRecorder host({.tls = true, .status = status, .body = body});
    EXPECT_TRUE(host.running()) << host.error();
    UserDefaults::standard().set(CRVNSettings::kCapabilitiesHostKey, host.baseUrl() + "/");
    UserDefaults::standard().set(CRVNSettings::kTrustedCAFileKey, host.caFile());
    std::promise<void> done;
    manager.downloadCapabilitiesPList([&] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return host.requests();
  }
};

TEST_F(CapabilitiesDownloadTest, ANewerVersionIsCachedAndAppliedOthersAreNot) {
  struct Case {
    std::optional<std::string> bundleVersion;  // none: no program copy
    int status;
    std::string body;
    bool applied;
  } cases[] = {
      {"1.9", 200, writeXmlPropertyList(Value(markedDocument("DOWNLOADED", "1.10"))), true},
      {"1.10", 200, writeXmlPropertyList(Value(markedDocument("DOWNLOADED", "1.9"))), false},
      {"2", 200, writeXmlPropertyList(Value(markedDocument("DOWNLOADED", "2"))), false},
      {"1", 200, writeXmlPropertyList(Value(markedDocument("DOWNLOADED", std::nullopt))), false},
      {std::nullopt, 200, writeXmlPropertyList(Value(markedDocument("DOWNLOADED", std::nullopt))), true},
      {"1", 200, "<!DOCTYPE html><html><body>Not here</body></html>", false},
      {"1", 404, writeXmlPropertyList(Value(markedDocument("DOWNLOADED", "9"))), false},
      {"1", 200, writeXmlPropertyList(Value(Dict{{"version", "9"}, {"Aliases", Dict{{"(", "DOWNLOADED"}}}})),
       false},
  };
  for (const Case& c : cases) {
    std::error_code error;
    fs::remove(resources.path() / "capabilities.plist", error);
    fs::remove(Manager::capListPath(), error);
    if (c.bundleVersion) writeBundleCopy(markedDocument("BUNDLED", c.bundleVersion));
    Manager manager;
    manager.setDevicesListFromPropertyList(markedDocument("BEFORE", std::nullopt));
    test::FakeMainLoop loop;
    int rechecks = 0;
    manager.setRecheckUnsupportedDevicesHandler([&] { ++rechecks; });
    auto requests = download(manager, c.status, c.body);
    loop.runUntilIdle();
    EXPECT_EQ(rechecks, c.applied ? 1 : 0) << c.body;
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path.rfind("/capabilities.plist?nocache=", 0), 0u) << requests[0].path;
    EXPECT_EQ(hasAlias(manager, "DOWNLOADED"), c.applied) << c.body;
    bool cachedDownload = readFile(Manager::capListPath()).find("DOWNLOADED") != std::string::npos;
    EXPECT_EQ(cachedDownload, c.applied) << c.body;
    EXPECT_FALSE(fs::exists(Manager::tmpCapListPath()));
  }
  std::string log = logText();
  EXPECT_NE(log.find("Capabilities Manager: Downloaded plist version is greater than Internal plist version"),
            std::string::npos);
  EXPECT_NE(log.find("Capabilities Manager: Internal plist version is greater than or equal to Downloaded "
                     "plist version"),
            std::string::npos);
  EXPECT_NE(log.find("Capabilities Manager: DOWNLOADED PROPERTY LIST PARSE ERROR: "), std::string::npos);
  EXPECT_NE(log.find("Capabilities Manager: Capabilities plist written to cache at: "), std::string::npos);
}

TEST_F(CapabilitiesDownloadTest, AnUntrustedHostOrNoHostSendsNothingUsable) {
  Manager manager;
  manager.setDevicesListFromPropertyList(markedDocument("BEFORE", std::nullopt));
  std::promise<void> done;
  manager.downloadCapabilitiesPList([&] { done.set_value(); });  // no host set: nothing is fetched
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);

  test::HttpRecorder host(
      {.tls = true, .body = writeXmlPropertyList(Value(markedDocument("DOWNLOADED", "9")))});
  ASSERT_TRUE(host.running()) << host.error();
  UserDefaults::standard().set(CRVNSettings::kCapabilitiesHostKey,
                               host.baseUrl());  // its certificate is not trusted
  std::promise<void> fetched;
  manager.downloadCapabilitiesPList([&] { fetched.set_value(); });
  ASSERT_EQ(fetched.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(hasAlias(manager, "BEFORE"));
  EXPECT_NE(logText().find("Capabilities Manager: Failed to download Capabilities plist with error: "),
            std::string::npos);
}

}  // namespace
}  // namespace crvn

namespace crvn {
namespace {

// Readers on other threads see one whole document or the other while applies replace the tables.
TEST_F(CapabilitiesManagerTest, ReadersSeeWholeDocumentsWhileAppliesReplaceThem) {
  Manager manager;
  Dict first = markedDocument("FIRST", "1"), second = markedDocument("SECOND", "2");
  manager.setDevicesListFromPropertyList(first);
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      auto device = std::make_shared<CRVNRendererDevice>();
      device->setModelName("FIRST");
      while (!done) {
        auto tables = manager.tables();
        bool firstAliases = tables->aliases.contains("^FIRST$");
        bool firstWorkarounds = tables->rendererWorkaroundsLists.count("FIRST") == 1;
        if (firstAliases != firstWorkarounds) ++mixed;
        auto alias = manager.aliasForRendererDevice(*device);
        if (alias && alias != "FIRST") ++mixed;
      }
    });
  }
  for (int round = 0; round < 40; ++round) manager.setDevicesListFromPropertyList(round % 2 ? first : second);
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace crvn
