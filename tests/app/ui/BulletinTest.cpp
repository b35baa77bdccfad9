#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QTextBrowser>

#include "app/ui/BulletinVC.h"
#include "app/ui/MainViewController.h"
#include "app/ui/PopoverWindow.h"
#include "app/ui/QtMainQueue.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/values/Json.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/app/ui/WindowFakes.h"
#include "tests/support/HttpRecorder.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {

BulletinVC::Context context(uint16_t major, uint16_t minor, uint16_t patch, std::vector<std::string> languages = {"en-US"}) {
  BulletinVC::Context c;
  c.now = std::chrono::system_clock::now();
  c.osMajor = major;
  c.osMinor = minor;
  c.osPatch = patch;
  c.preferredLanguages = std::move(languages);
  c.bundleIdentifier = CRVNSettings::kBundleIdentifier;
  return c;
}

Dict bulletin(const std::string& json) { return *parseJson(json)->asDict(); }

}  // namespace

TEST(BulletinTest, TheVersionRule) {
  struct Case {
    const char* version;
    bool met;
  };
  const Case cases[] = {{"10.15", true}, {"10.15.7", true}, {"10.15.8", false}, {"11", true},
                        {"11.0.1.2", true}, {"10.16", false}, {"9.99", true},   {"11.0", false}};
  const auto c = context(10, 15, 7);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.version);
    const Value version(test.version);
    EXPECT_EQ(BulletinVC::isCurrentOSVersionSince(&version, c), test.met);
  }
  EXPECT_TRUE(BulletinVC::isCurrentOSVersionSince(nullptr, c));
}

TEST(BulletinTest, TheDateRangeEndsAtTheFirstInstantOfItsLastDay) {
  auto c = context(6, 1, 0);
  const QDateTime may10 = QDate(2024, 5, 10).startOfDay();
  c.now = std::chrono::system_clock::time_point(std::chrono::milliseconds(may10.toMSecsSinceEpoch() + 1000));
  const Value to("2024-05-10"), toNext("2024-05-11"), from("2024-05-10"), fromNext("2024-05-11"), bad("May");
  EXPECT_FALSE(BulletinVC::isCurrentDateWithinRangeFrom(nullptr, &to, c));
  EXPECT_TRUE(BulletinVC::isCurrentDateWithinRangeFrom(nullptr, &toNext, c));
  EXPECT_TRUE(BulletinVC::isCurrentDateWithinRangeFrom(&from, &toNext, c));
  EXPECT_FALSE(BulletinVC::isCurrentDateWithinRangeFrom(&fromNext, nullptr, c));
  EXPECT_TRUE(BulletinVC::isCurrentDateWithinRangeFrom(&bad, &bad, c));
}

TEST(BulletinTest, ThePageFollowsTheLastMatchingLanguage) {
  const auto c = context(6, 1, 0, {"en-US", "nl"});
  EXPECT_EQ(BulletinVC::urlToShowForBulletin(
                bulletin(R"({"sources":[{"location":"d"},{"language":"en","location":"e"}]})"), c),
            "e");
  EXPECT_EQ(BulletinVC::urlToShowForBulletin(
                bulletin(R"({"sources":[{"language":"en","location":"e"},{"language":"nl","location":"n"}]})"), c),
            "n");
  EXPECT_EQ(BulletinVC::urlToShowForBulletin(bulletin(R"({"sources":[{"language":"fr","location":"f"}]})"), c),
            std::nullopt);
  EXPECT_EQ(BulletinVC::urlToShowForBulletin(bulletin(R"({"sources":[]})"), c), std::nullopt);
}

TEST(BulletinTest, TheLowestPriorityOfTheApplicableBulletinsWins) {
  const auto c = context(6, 1, 0);
  const std::string document = R"({"bulletins":[
    {"bulletinID":1,"priority":2,"sources":[{"location":"a"}]},
    {"bulletinID":2,"priority":1,"sources":[{"location":"b"}]},
    {"bulletinID":3,"priority":0,"bundle_ids":["com.example.other"]},
    {"bulletinID":4,"priority":0,"minOSversion":"99.0"}]})";
  const auto chosen = BulletinVC::bulletinToShowFromJSONData(document, c);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->find("bulletinID")->intOr(0), 2);
  EXPECT_FALSE(BulletinVC::bulletinToShowFromJSONData(std::string("<html>error</html>"), c));
  EXPECT_FALSE(BulletinVC::bulletinToShowFromJSONData(std::string(R"({"other":[]})"), c));
  EXPECT_FALSE(BulletinVC::bulletinToShowFromJSONData(std::nullopt, c));
}

TEST(BulletinTest, ADueBulletinIsFetchedOverHttpsShownAndNotFetchedAgainThatDay) {
  static test::TempHome home;
  test::guiApplication();
  auto previous = mainQueuePtr();
  setMainQueue(QtMainQueue::create());
  auto& defaults = UserDefaults::standard();
  defaults.remove(BulletinVC::kLastShownBulletinDate);
  defaults.remove(BulletinVC::kAlreadyShownBulletins);

  test::HttpRecorder failing({.tls = true, .status = 500, .body = "{\"bulletins\":[]}"});
  test::HttpRecorder page({.tls = true, .body = "<html><body><p id='news'><b>News</b> for you</p></body></html>"});
  ASSERT_TRUE(failing.running() && page.running());
  test::HttpRecorder host({.tls = true,
                           .body = R"({"bulletins":[{"bulletinID":"b1","show_once":true,"sources":[{"location":")" +
                                   page.baseUrl() + R"(/page.html"}]}]})"});
  ASSERT_TRUE(host.running()) << host.error();
  // One file that trusts the three peers' certificates.
  test::TempDir folder;
  const std::string trust = (folder.path() / "trust.pem").string();
  test::commandOutput("cat '" + failing.caFile() + "' '" + page.caFile() + "' '" + host.caFile() + "' > '" + trust + "'");
  defaults.set(CRVNSettings::kTrustedCAFileKey, trust);

  {
    // An error status shows and records nothing.
    MainViewController controller(WindowServices{});
    defaults.set(CRVNSettings::kBulletinHostKey, failing.baseUrl());
    controller.toggleMainWindowPopover();
    ASSERT_TRUE(test::processEventsUntil([&] { return failing.requests().size() == 1; }));
    EXPECT_EQ(failing.requests()[0].path.rfind("/bulletin.json?nocache=", 0), 0u);
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    EXPECT_TRUE(defaults.object(BulletinVC::kLastShownBulletinDate).isNull());
  }

  MainViewController controller(WindowServices{});
  defaults.set(CRVNSettings::kBulletinHostKey, host.baseUrl());
  controller.toggleMainWindowPopover();
  ASSERT_TRUE(test::processEventsUntil([&] { return controller.currentSubview()->objectName() == "bulletinView"; }));
  auto* browser = controller.currentSubview()->findChild<QTextBrowser*>("bulletinWebView");
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->toPlainText(), QStringLiteral("News for you"));
  ASSERT_EQ(page.requests().size(), 1u);
  EXPECT_EQ(page.requests()[0].path, "/page.html");
  EXPECT_TRUE(defaults.object(BulletinVC::kLastShownBulletinDate).asDate());
  ASSERT_TRUE(defaults.object(BulletinVC::kAlreadyShownBulletins).asArray());
  EXPECT_EQ(*defaults.object(BulletinVC::kAlreadyShownBulletins).asArray(), (Array{Value("b1")}));

  // Closed and opened again the same day: no fetch.
  controller.toggleMainWindowPopover();
  controller.refreshMainSubviewForcingSwitch(true);
  controller.toggleMainWindowPopover();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_EQ(host.requests().size(), 1u);
  defaults.set(CRVNSettings::kBulletinHostKey, "");
  defaults.set(CRVNSettings::kTrustedCAFileKey, "");
  setMainQueue(previous);
}
