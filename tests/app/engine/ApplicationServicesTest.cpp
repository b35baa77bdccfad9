#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <future>
#include <sstream>

#include "app/engine/AnalyticsClient.h"
#include "app/engine/CrashReporter.h"
#include "app/engine/SoftwareUpdater.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/HttpRecorder.h"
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

// Runs the main queue until the update check answered (at most 20 s).
std::optional<bool> checkNow(test::FakeMainLoop& loop) {
  std::optional<bool> result;
  SoftwareUpdater::sharedUpdater().checkForUpdates([&](bool available) { result = available; });
  for (int i = 0; i < 2000 && !result; ++i) {
    loop.runUntilIdle();
    if (!result) std::this_thread::sleep_for(10ms);
  }
  return result;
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
  char appcast[1024];
  std::snprintf(appcast, sizeof appcast, kAppcast, "1.2.0");
  EXPECT_EQ(SoftwareUpdater::newestVersionInAppcast(appcast), "1.2.0");
  EXPECT_EQ(SoftwareUpdater::newestVersionInAppcast("<html>oops"), std::nullopt);
  EXPECT_EQ(SoftwareUpdater::newestVersionInAppcast("<rss><channel/></rss>"), std::nullopt);
}

TEST_F(ApplicationServicesTest, UpdateCheckReadsTheSecureFeedOnlyWhenOneIsConfigured) {
  test::FakeMainLoop loop;
  EXPECT_EQ(checkNow(loop), std::optional<bool>(false));  // no feed: nothing sent

  struct Case {
    const char* offered;
    int status;
    bool available;
  };
  for (const Case& c : {Case{"9.0.0", 200, true}, Case{"0.0.1", 200, false}, Case{"9.0.0", 500, false}}) {
    char appcast[1024];
    std::snprintf(appcast, sizeof appcast, kAppcast, c.offered);
    test::HttpRecorder feed({.tls = true, .status = c.status, .body = appcast});
    ASSERT_TRUE(feed.running()) << feed.error();
    UserDefaults::standard().set(CRVNSettings::kUpdateFeedURLKey, feed.baseUrl() + "/appcast.xml");
    UserDefaults::standard().set(CRVNSettings::kTrustedCAFileKey, feed.caFile());
    EXPECT_EQ(checkNow(loop), std::optional<bool>(c.available)) << c.offered << " " << c.status;
    EXPECT_EQ(feed.requests().size(), 1u);
  }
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
