#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <future>
#include <sstream>

#include "app/engine/AnalyticsClient.h"
#include "app/engine/CrashReporter.h"
#include "app/engine/SoftwareUpdater.h"
#include "app/engine/UpdaterDelegate.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNVersionInfo.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/HttpRecorder.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {
class ApplicationServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { UserDefaults::resetForTesting(); }
  void TearDown() override { UserDefaults::resetForTesting(); }
  test::TempHome home;
};

// Runs the main queue until the update check answered (bounded).
std::optional<SoftwareUpdateCheckResult> checkNow(test::FakeMainLoop& loop) {
  std::optional<SoftwareUpdateCheckResult> result;
  SoftwareUpdater::sharedUpdater().checkForUpdates(
      [&](SoftwareUpdateCheckResult answer) { result = answer; });
  for (int i = 0; i < 6000 && !result; ++i) {
    loop.runUntilIdle();
    if (!result) std::this_thread::sleep_for(10ms);
  }
  return result;
}

std::string logText() {
  CRVNLogger::instance().waitUntilWritten();
  std::ifstream in(CRVNLogger::instance().logDirURL() / "corvanetv.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* kAppcast = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
 <channel>
  <item><enclosure url="https://example.invalid/a" sparkle:version="0.0.2"/></item>
  <item><enclosure url="https://example.invalid/b" sparkle:version="%s"/></item>
 </channel>
</rss>)";
}  // namespace

TEST_F(ApplicationServicesTest, AnalyticsSendsNothingUntilActivatedAndConfiguredAndNeverTheEmail) {
  auto& client = AnalyticsClient::sharedClient();
  EXPECT_FALSE(client.sendEvent("CorvaneTV - Utilities", "App Launch", "", 0));  // not active
  client.activate("UA-12345-6");
  EXPECT_FALSE(client.sendEvent("CorvaneTV - Utilities", "App Launch", "", 0));  // no endpoint

  test::HttpRecorder service({.tls = true});
  ASSERT_TRUE(service.running()) << service.error();
  UserDefaults::standard().set(CRVNSettings::kAnalyticsEndpointKey, service.baseUrl() + "/collect");
  UserDefaults::standard().set(CRVNSettings::kTrustedCAFileKey, service.caFile());
  UserDefaults::standard().set("diagnosticUserEmail", "someone@example.org");
  EXPECT_TRUE(client.sendEvent("CorvaneTV - Utilities", "App Launch", "", 0));
  std::vector<test::RecordedRequest> requests;
  for (int i = 0; i < 500 && requests.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    requests = service.requests();
  }
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/collect");
  EXPECT_NE(requests[0].body.find("tid=UA-12345-6"), std::string::npos);
  EXPECT_NE(requests[0].body.find("ea=App%20Launch"), std::string::npos);
  EXPECT_EQ(requests[0].body.find("example.org"), std::string::npos);
}

TEST_F(ApplicationServicesTest, AppcastVersionsAreComparedNumberByNumber) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  for (const Case& c : {Case{"1.10", "1.9", true}, Case{"1.9", "1.10", false}, Case{"0.1.0", "0.1", false},
                        Case{"0.1.1", "0.1", true}, Case{"2", "1.99.99", true}, Case{"", "0.1.0", false}})
    EXPECT_EQ(SoftwareUpdater::isNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
  char text[1024];
  std::snprintf(text, sizeof text, kAppcast, "1.2.0");
  const auto appcast = SoftwareUpdater::appcastFromXML(text);
  ASSERT_TRUE(appcast);
  ASSERT_EQ(appcast->items.size(), 2u);
  const auto newest = SoftwareUpdater::newestItem(*appcast);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->versionString, "1.2.0");
  EXPECT_EQ(newest->displayVersionString, "1.2.0");
  EXPECT_EQ(SoftwareUpdater::appcastFromXML("<html>oops"), std::nullopt);
  EXPECT_EQ(SoftwareUpdater::appcastFromXML("<html><body/></html>"), std::nullopt);
  const auto empty = SoftwareUpdater::appcastFromXML("<rss><channel/></rss>");
  ASSERT_TRUE(empty);
  EXPECT_EQ(SoftwareUpdater::newestItem(*empty), std::nullopt);
  const auto shortVersion = SoftwareUpdater::appcastFromXML(
      R"(<rss xmlns:sparkle="s"><channel><item><enclosure sparkle:version="120" sparkle:shortVersionString="1.2"/>)"
      R"(</item></channel></rss>)");
  ASSERT_TRUE(shortVersion);
  EXPECT_EQ(shortVersion->items.at(0).versionString, "120");
  EXPECT_EQ(shortVersion->items.at(0).displayVersionString, "1.2");
}

// The delegate reads the appcast at the secure address first, logs each step
// of the cycle and raises the application's flag once a newer version is
// offered; the check's outcome tells the four cases apart.
TEST_F(ApplicationServicesTest, TheUpdateDelegateChoosesTheSecureFeedAndLogsEachCycle) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  CRVNLogger::instance().reloadPathsForTesting();
  CRVNLogger::instance().prepare();
  test::FakeMainLoop loop;
  Observable<bool> isUpdateAvailable{false};
  auto delegate = std::make_shared<UpdaterDelegate>(isUpdateAvailable);
  SoftwareUpdater::sharedUpdater().setDelegate(delegate);
  using Outcome = SoftwareUpdateCheckResult::Outcome;

  auto none = checkNow(loop);  // no feed: nothing sent
  ASSERT_TRUE(none);
  EXPECT_EQ(none->outcome, Outcome::feedOff);

  const std::string ours = CRVNVersionInfo::revision().value_or("0");
  struct Case {
    const char* offered;
    int status;
    bool plainSetting;  // the setting names http://: the secure address is read all the same
    Outcome outcome;
    std::string version;
    bool flagAfter;
  };
  for (const Case& c : {Case{"0.0.1", 200, false, Outcome::upToDate, ours, false},
                        Case{"9.0.0", 200, true, Outcome::updateAvailable, "9.0.0", true},
                        Case{"0.0.1", 500, false, Outcome::failed, "", true}}) {
    SCOPED_TRACE(std::string(c.offered) + " " + std::to_string(c.status));
    char appcast[1024];
    std::snprintf(appcast, sizeof appcast, kAppcast, c.offered);
    test::HttpRecorder feed({.tls = true, .status = c.status, .body = appcast});
    ASSERT_TRUE(feed.running()) << feed.error();
    const std::string secure = feed.baseUrl() + "/appcast.xml";
    UserDefaults::standard().set(CRVNSettings::kUpdateFeedURLKey,
                                 c.plainSetting ? "http://" + secure.substr(8) : secure);
    UserDefaults::standard().set(CRVNSettings::kTrustedCAFileKey, feed.caFile());
    const auto result = checkNow(loop);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, c.outcome);
    EXPECT_EQ(result->version, c.version);
    EXPECT_EQ(isUpdateAvailable.get(), c.flagAfter);
    const auto requests = feed.requests();
    ASSERT_EQ(requests.size(), 2u);  // the delegate's read, then the check's
    for (const auto& request : requests) EXPECT_EQ(request.path, "/appcast.xml");

    const std::string log = logText();
    EXPECT_NE(log.find("Set the app cast URL: \"" + secure + "\""), std::string::npos);
    if (c.status == 200) {
      EXPECT_NE(log.find("Verified HTTPS app cast URL: \"" + secure + "\""), std::string::npos);
      EXPECT_NE(log.find("-[UpdaterDelegate updater:didFinishLoadingAppcast:]"), std::string::npos);
    } else {
      EXPECT_NE(log.find("WARNING:  Cannot retrieve the app cast file with HTTPS: \"" + secure + "\""),
                std::string::npos);
      EXPECT_NE(log.find("-[UpdaterDelegate updater:didAbortWithError:] error: HTTP status 500"),
                std::string::npos);
    }
  }
  const std::string log = logText();
  EXPECT_NE(log.find("-[UpdaterDelegate updaterDidNotFindUpdate:error:] error: "), std::string::npos);
  EXPECT_NE(
      log.find("-[UpdaterDelegate updater:didFindValidUpdate:] CorvaneTV " + ours + " (" + ours + ")  |  "),
      std::string::npos);
  EXPECT_NE(log.find("  |  update version = 9.0.0 (9.0.0)"), std::string::npos);
  EXPECT_NE(log.find("-[UpdaterDelegate updater:didFinishUpdateCycleForUpdateCheck:error:] error: (null)"),
            std::string::npos);

  // Automatic checks announce their schedule, and their end.
  UserDefaults::standard().set(CRVNSettings::kUpdateFeedURLKey, "");
  SoftwareUpdater::sharedUpdater().setAutomaticallyChecksForUpdates(true);
  EXPECT_TRUE(SoftwareUpdater::sharedUpdater().automaticallyChecksForUpdates());
  SoftwareUpdater::sharedUpdater().setAutomaticallyChecksForUpdates(false);
  EXPECT_FALSE(SoftwareUpdater::sharedUpdater().automaticallyChecksForUpdates());
  ASSERT_TRUE(checkNow(loop));  // checks run one after another: the automatic one has ended too
  const std::string scheduled = logText();
  EXPECT_NE(scheduled.find("-[UpdaterDelegate updater:willScheduleUpdateCheckAfterDelay:] delay: 86400.00"),
            std::string::npos);
  EXPECT_NE(scheduled.find("-[UpdaterDelegate updaterWillNotScheduleUpdateCheck:]"), std::string::npos);
  SoftwareUpdater::sharedUpdater().setDelegate({});
}

TEST_F(ApplicationServicesTest, AFatalSignalLeavesAReportBesideTheLogs) {
  pid_t child = fork();
  if (child == 0) {
    CrashReporter::start(home.path());
    raise(SIGSEGV);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  std::ifstream report(home.path() / "crash-report.txt");
  std::stringstream text;
  text << report.rdbuf();
  EXPECT_EQ(text.str().rfind("CorvaneTV crashed with signal 11\n", 0), 0u) << text.str();
}
