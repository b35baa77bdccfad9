// The application menu's panels, opened and used as a user does.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <string>

#include "app/engine/SoftwareUpdater.h"
#include "app/engine/UpdaterDelegate.h"
#include "app/ui/DiagnosticViewController.h"
#include "app/ui/MainViewController.h"
#include "app/ui/PopoverWindow.h"
#include "app/ui/QtMainQueue.h"
#include "app/ui/UiTexts.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNVersionInfo.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/Observable.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/app/ui/QtMainQueueTest.h"
#include "tests/support/HttpRecorder.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {

// The text of the QR code in a PNG file as zbarimg reads it; empty when none is found.
std::string decodeQRCode(const std::string& png) {
  const std::string command = "zbarimg --quiet --raw --nodbus -Sdisable -Sqrcode.enable '" + png + "' 2>/dev/null";
  FILE* reader = popen(command.c_str(), "r");
  if (!reader) return {};
  std::string text;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, reader)) text.append(buffer, n);
  pclose(reader);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class PanelsTest : public test::QtMainQueueTest {
 protected:
  void SetUp() override {
    controller = std::make_unique<MainViewController>(WindowServices{});
    controller->showPopover();
    ASSERT_TRUE(test::processEventsUntil([&] { return controller->popover().isVisible(); }));
  }
  // Opens the application menu with the menu button and clicks the item.
  void chooseMenuItem(const char* objectName) {
    auto* button = controller->popover().findChild<QToolButton*>("appMenuButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Application menu"));
    QMenu* menu = controller->appMenu();
    QAction* item = menu->findChild<QAction*>(objectName);
    ASSERT_NE(item, nullptr);
    // The menu runs its own loop: the click on the item is queued before it opens.
    QTimer::singleShot(0, menu, [menu, item] {
      test::processEventsUntil([menu] { return menu->isVisible(); });
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    });
    QTest::mouseClick(button, Qt::LeftButton);
    test::processEventsUntil([menu] { return !menu->isVisible(); });
  }
  QWidget* current() { return controller->currentSubview(); }
  template <class T>
  T* child(const char* name) {
    return current() ? current()->findChild<T*>(name) : nullptr;
  }

  std::unique_ptr<MainViewController> controller;
};

}  // namespace

TEST_F(PanelsTest, TheAboutPanelShowsNameVersionAndCopiesThem) {
  chooseMenuItem("miAbout");
  ASSERT_EQ(current()->objectName(), QStringLiteral("aboutView"));
  EXPECT_EQ(child<QLabel>("appNameField")->text(), QStringLiteral("CorvaneTV"));
  const QString version = child<QLabel>("appVersionField")->text();
  EXPECT_TRUE(version.startsWith(QStringLiteral("Version "))) << version.toStdString();
  EXPECT_TRUE(child<QLabel>("copyrightField")->text().contains(QString::number(QDate::currentDate().year())));
  QTest::mouseClick(child<QPushButton>("copyInfoButton"), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("CorvaneTV, ") + version);
  QTest::mouseClick(child<QPushButton>("closeButton"), Qt::LeftButton);
  EXPECT_EQ(current(), controller->deviceDetectionHelpSubview());
}

TEST_F(PanelsTest, TheCompanionPanelsShowTheirTitlesAndACodeThatLeadsToTheirPage) {
  struct Case {
    const char* menuItem;
    QString title;
    const char* page;
  };
  const Case cases[] = {
      {"miCrossSellIOS", QStringLiteral("For your iPhone or iPad, we recommend Screenlark for Chromecast"),
       texts::kCrossSellIOSPage},
      {"miCrossSellAndroid", QStringLiteral("Download CorvaneTV for your Android phone or tablet"),
       texts::kCrossSellAndroidPage},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menuItem);
    chooseMenuItem(c.menuItem);
    EXPECT_EQ(child<QLabel>("titleField")->text(), c.title);
    auto* code = child<QLabel>("qrCodeImageView");
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(code->isVisible());
    // What the user sees, read by a QR reader as a phone would read it.
    const std::string png = (dir.path() / (std::string(c.menuItem) + ".png")).string();
    ASSERT_TRUE(code->grab().save(QString::fromStdString(png), "PNG"));
    EXPECT_EQ(decodeQRCode(png), c.page);
  }
}

TEST_F(PanelsTest, TheMenusQuitEndsTheApplication) {
  int quits = 0;
  controller->setQuitHandler([&] { ++quits; });
  chooseMenuItem("miQuit");
  EXPECT_EQ(quits, 1);
}

TEST_F(PanelsTest, TheEmailRule) {
  struct Case {
    const char* email;
    bool valid;
  };
  const Case cases[] = {{"a@b.c", true},       {"@b.c", false},      {"a@.c", false},  {"a@b.", false},
                        {"ab.c", false},        {"a@bc", false},      {"a.b@c", false}, {"a@b.c.d", true},
                        {"a.b@c.d", true},      {"a@b..", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    EXPECT_EQ(DiagnosticViewController::isValidEmail(QString::fromLatin1(c.email)), c.valid);
  }
  EXPECT_TRUE(DiagnosticViewController::isValidUserDescription(QStringLiteral("   ")));
  EXPECT_FALSE(DiagnosticViewController::isValidUserDescription(QString()));
}

TEST_F(PanelsTest, WithoutAServiceTheDiagnosticsPanelSaysSoBeforeAnythingIsTyped) {
  UserDefaults::standard().set(CRVNSettings::kLogUploadBaseURLKey, "");
  chooseMenuItem("miSubmitDiagnostics");
  ASSERT_EQ(current()->objectName(), QStringLiteral("diagnosticView"));
  auto* notice = child<QLabel>("notSetUpField");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(notice->isEnabled());
  EXPECT_TRUE(notice->text().startsWith(QStringLiteral("Sending diagnostic information is not set up")))
      << notice->text().toStdString();
  EXPECT_TRUE(notice->text().contains(QString::fromStdString(CRVNLogger::instance().logDirURL().string())));
  EXPECT_EQ(notice->accessibleName(), notice->text());
  for (const char* name : {"userEmailField", "userDescriptionTextView", "submitBtn"}) {
    auto* control = child<QWidget>(name);
    ASSERT_NE(control, nullptr) << name;
    EXPECT_FALSE(control->isEnabled()) << name;
  }
  QTest::mouseClick(child<QPushButton>("closeButton"), Qt::LeftButton);

  // With a service the panel takes the address and the description.
  UserDefaults::standard().set(CRVNSettings::kLogUploadBaseURLKey, "https://127.0.0.1:1");
  chooseMenuItem("miSubmitDiagnostics");
  EXPECT_FALSE(child<QLabel>("notSetUpField")->isVisible());
  for (const char* name : {"userEmailField", "userDescriptionTextView", "submitBtn"})
    EXPECT_TRUE(child<QWidget>(name)->isEnabled()) << name;

  // The service is switched off while the panel is open: the submit says so.
  UserDefaults::standard().set(CRVNSettings::kLogUploadBaseURLKey, "");
  child<QLineEdit>("userEmailField")->setText(QStringLiteral("a@b.c"));
  child<QPlainTextEdit>("userDescriptionTextView")->setPlainText(QStringLiteral("No picture"));
  QTest::mouseClick(child<QPushButton>("submitBtn"), Qt::LeftButton);
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() != nullptr; }));
  auto* message = controller->currentAlert()->findChild<QLabel*>("alertMessage");
  EXPECT_EQ(message->text(), QStringLiteral("Sending diagnostic information is not set up"));
  const QString why = controller->currentAlert()->findChild<QLabel*>("alertInformativeText")->text();
  EXPECT_TRUE(why.contains(QStringLiteral("so your report was not sent"))) << why.toStdString();
  EXPECT_FALSE(why.contains(QStringLiteral("internet"))) << why.toStdString();
  QTest::mouseClick(controller->currentAlert()->button(0), Qt::LeftButton);
}

TEST_F(PanelsTest, DiagnosticsAreCheckedAndSentOnlyToTheConfiguredHost) {
  UserDefaults::standard().set(CRVNSettings::kLogUploadBaseURLKey, "https://127.0.0.1:1");
  chooseMenuItem("miSubmitDiagnostics");
  ASSERT_EQ(current()->objectName(), QStringLiteral("diagnosticView"));
  auto* email = child<QLineEdit>("userEmailField");
  auto* description = child<QPlainTextEdit>("userDescriptionTextView");
  auto* submit = child<QPushButton>("submitBtn");
  ASSERT_TRUE(email && description && submit);
  email->clear();
  description->clear();
  QTest::keyClicks(email, "nobody");
  QTest::mouseClick(submit, Qt::LeftButton);
  EXPECT_TRUE(child<QLabel>("feedbackField")->text().startsWith(QStringLiteral("Please enter a valid e-mail address.")));
  EXPECT_EQ(UserDefaults::standard().stringForKey(DiagnosticViewController::kDiagnosticUserEmail), "nobody");
  QTest::keyClicks(email, "@example.org");
  QTest::mouseClick(submit, Qt::LeftButton);
  EXPECT_EQ(child<QLabel>("feedbackField")->text(),
            QStringLiteral("Please explain what issue you need our assistance with."));
  QTest::keyClicks(description, "No picture");

  // A host that does not answer: the report did not reach it.
  QTest::mouseClick(submit, Qt::LeftButton);
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() != nullptr; }));
  auto* message = controller->currentAlert()->findChild<QLabel*>("alertMessage");
  EXPECT_EQ(message->text(), QStringLiteral("Sorry, something went wrong!"));
  QTest::mouseClick(controller->currentAlert()->button(0), Qt::LeftButton);

  // With the host: the report reaches it.
  test::HttpRecorder host({.tls = true});
  ASSERT_TRUE(host.running()) << host.error();
  UserDefaults::standard().set(CRVNSettings::kLogUploadBaseURLKey, host.baseUrl());
  UserDefaults::standard().set(CRVNSettings::kTrustedCAFileKey, host.caFile());
  chooseMenuItem("miSubmitDiagnostics");
  QTest::mouseClick(child<QPushButton>("submitBtn"), Qt::LeftButton);
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() != nullptr; }));
  message = controller->currentAlert()->findChild<QLabel*>("alertMessage");
  EXPECT_EQ(message->text(), QStringLiteral("Your diagnostic information has been submitted"));
  ASSERT_EQ(host.requests().size(), 1u);
  EXPECT_EQ(host.requests()[0].path.rfind("/log.php?id=", 0), 0u);
  EXPECT_NE(host.requests()[0].path.find("nobody%40example.org"), std::string::npos);
  UserDefaults::standard().set(CRVNSettings::kLogUploadBaseURLKey, "");
  UserDefaults::standard().set(CRVNSettings::kTrustedCAFileKey, "");
}

// "Check for Updates…" and the "Update available" button show what the check
// found: no feed, a failure, the newest version, or a newer one (which also
// shows the button).
TEST_F(PanelsTest, AnUpdateCheckShowsItsOutcomeInThePopover) {
  Observable<bool> isUpdateAvailable{false};
  controller->observeUpdateAvailability(&isUpdateAvailable);
  auto delegate = std::make_shared<UpdaterDelegate>(isUpdateAvailable);
  SoftwareUpdater::sharedUpdater().setDelegate(delegate);
  auto* updateButton = controller->updateAvailableButton();
  ASSERT_NE(updateButton, nullptr);
  EXPECT_EQ(updateButton->objectName(), QStringLiteral("updateAvailableButton"));
  const QString ours = QString::fromStdString(CRVNVersionInfo::revision().value_or("0"));

  struct Case {
    const char* offered;  // none: no feed is set
    int status;
    QString message;
    QString informativeText;
    bool buttonShown;
  };
  const Case cases[] = {
      {nullptr, 200, QStringLiteral("Update checks are off"),
       QStringLiteral(
           "No update feed is set for this copy of CorvaneTV, so it cannot look for a newer version."),
       false},
      {"0.0.1", 200, QStringLiteral("You're up to date!"),
       QStringLiteral("CorvaneTV %1 is currently the newest version available.").arg(ours), false},
      {"9.0.0", 500, QStringLiteral("Update Error!"),
       QStringLiteral(
           "CorvaneTV could not read the update information (HTTP status 500). Please try again later."),
       false},
      {"9.0.0", 200, QStringLiteral("A new version of CorvaneTV is available!"),
       QStringLiteral("CorvaneTV 9.0.0 is now available. You can get it from www.corvanetv.com."), true},
  };
  std::unique_ptr<test::HttpRecorder> feed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    feed.reset();
    if (c.offered) {
      const std::string appcast =
          std::string("<rss xmlns:sparkle=\"s\"><channel><item><enclosure sparkle:version=\"") + c.offered +
          "\"/></item></channel></rss>";
      feed = std::make_unique<test::HttpRecorder>(
          test::HttpRecorderOptions{.tls = true, .status = c.status, .body = appcast});
      ASSERT_TRUE(feed->running()) << feed->error();
      UserDefaults::standard().set(CRVNSettings::kUpdateFeedURLKey, feed->baseUrl() + "/appcast.xml");
      UserDefaults::standard().set(CRVNSettings::kTrustedCAFileKey, feed->caFile());
    }
    chooseMenuItem("miCheckUpdates");
    ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() != nullptr; }));
    EXPECT_TRUE(controller->isPopoverShown());
    EmbeddedAlert* alert = controller->currentAlert();
    EXPECT_EQ(alert->findChild<QLabel*>("alertMessage")->text(), c.message);
    EXPECT_EQ(alert->findChild<QLabel*>("alertInformativeText")->text(), c.informativeText);
    ASSERT_EQ(alert->buttonCount(), 1);
    QTest::mouseClick(alert->button(0), Qt::LeftButton);
    ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
    ASSERT_TRUE(test::processEventsUntil([&] { return updateButton->isVisible() == c.buttonShown; }));
  }

  // The "Update available" button tells the same.
  QTest::mouseClick(updateButton, Qt::LeftButton);
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() != nullptr; }));
  EXPECT_EQ(controller->currentAlert()->findChild<QLabel*>("alertMessage")->text(),
            QStringLiteral("A new version of CorvaneTV is available!"));
  QTest::mouseClick(controller->currentAlert()->button(0), Qt::LeftButton);

  controller->observeUpdateAvailability(nullptr);
  SoftwareUpdater::sharedUpdater().setDelegate({});
  UserDefaults::standard().set(CRVNSettings::kUpdateFeedURLKey, "");
  UserDefaults::standard().set(CRVNSettings::kTrustedCAFileKey, "");
}

TEST(DiagnosticReportTest, TheReportNamesTheProgramTheUserAndTheSystem) {
  const QString report = DiagnosticViewController::reportText("a@b.c", "It fails", "facts");
  EXPECT_TRUE(report.startsWith(QStringLiteral("Product:  CorvaneTV\nVersion:  ")));
  EXPECT_TRUE(report.contains(QStringLiteral("\nUser e-mail:  a@b.c\n\n***** User description: *****\nIt fails\n\n"
                                             "***** System Information: *****\nfacts")));
  const QString profile = DiagnosticViewController::systemProfileInfo();
  EXPECT_TRUE(profile.contains(QStringLiteral("$ uname -a\nLinux"))) << profile.left(200).toStdString();
}
