// What screen readers find in the windows: every control has an accessible
// name, and every label's text can be read, the status line's included.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStringListModel>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/engine/MirroringEngineState.h"
#include "app/ui/AboutViewController.h"
#include "app/ui/AccessibleEntryList.h"
#include "app/ui/CrossSellAndroidVC.h"
#include "app/ui/CrossSellIOSVC.h"
#include "app/ui/DiagnosticViewController.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/LaunchWindow.h"
#include "app/ui/MainViewController.h"
#include "app/ui/PopoverCloseGuard.h"
#include "app/ui/PopoverWindow.h"
#include "app/ui/QtMainQueue.h"
#include "app/ui/ReconnectionNotice.h"
#include "app/ui/WidgetText.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/app/ui/QtMainQueueTest.h"
#include "tests/app/ui/WindowFakes.h"
#include "tests/support/TempHome.h"
#include "tests/support/Xvfb.h"

using namespace crvn;

namespace {

// Roles of the things a user reads or works; containers need no name.
bool isControl(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ProgressBar:
    case QAccessible::EditableText:
    case QAccessible::StaticText:
    case QAccessible::Graphic:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
      return true;
    default:
      return false;
  }
}

QString plainText(const QLabel* label) {
  if (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text())) return label->text();
  QTextDocument document;
  document.setHtml(label->text());
  return document.toPlainText();
}

// What a screen reader misses under the root: controls without a name, labels
// whose text is not their name (a screen reader reads a label by its name).
QStringList unreadable(QWidget* root) {
  QStringList faults;
  auto where = [](QAccessibleInterface* node) {
    QObject* object = node->object();
    QString path = object ? object->objectName() : QString();
    for (QObject* up = object ? object->parent() : nullptr; up; up = up->parent())
      if (!up->objectName().isEmpty()) path = up->objectName() + QLatin1Char('/') + path;
    return path + QStringLiteral(" (role %1)").arg(int(node->role()));
  };
  auto check = [&](QAccessibleInterface* node) {
    if (node && isControl(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty())
      faults << QStringLiteral("no name: ") + where(node);
  };
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    if (!node) continue;
    check(node);
    // Tabs and menu entries are parts of their widget, not widgets.
    for (int i = 0; i < node->childCount(); ++i) {
      QAccessibleInterface* part = node->child(i);
      if (part && !qobject_cast<QWidget*>(part->object())) check(part);
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      const QString text = plainText(label);
      if (!text.isEmpty() && node->text(QAccessible::Name) != text)
        faults << QStringLiteral("text not its name: ") + where(node) + QStringLiteral(": ") + text;
    }
  }
  return faults;
}

QString accessibleText(QWidget* widget, QAccessible::Text which) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  return node ? node->text(which) : QString();
}

class AccessibilityTest : public test::QtMainQueueTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::testDisplay().running()) << test::testDisplay().error();
    UserDefaults::standard().set(MainViewController::kLastUsedMainWindowTab, 0);
    UserDefaults::standard().set("enableAudio", false);
    controller = std::make_unique<MainViewController>(WindowServices{engine, devices, media});
    closeGuard = std::make_unique<PopoverCloseGuard>(*controller, [] { return false; });
    controller->showPopover();
    ASSERT_TRUE(test::processEventsUntil([&] { return controller->popover().isVisible(); }));
  }
  void TearDown() override {
    closeGuard.reset();
    controller.reset();
    QApplication::processEvents();
  }
  void withCurrentDevice() {
    auto device = test::makeDevice("Den", "uuid-den");
    devices->announce({device});
    ASSERT_TRUE(test::processEventsUntil([&] { return devices->currentDevice() == device; }));
    ASSERT_TRUE(
        test::processEventsUntil([&] { return controller->currentSubview() == controller->mainContentSubview(); }));
  }
  QWidget* popover() { return &controller->popover(); }
  QLabel* status() { return controller->appStatusField(); }

  std::shared_ptr<test::FakeEngine> engine = std::make_shared<test::FakeEngine>();
  std::shared_ptr<test::FakeDevices> devices = std::make_shared<test::FakeDevices>();
  std::shared_ptr<test::FakeMedia> media = std::make_shared<test::FakeMedia>();
  std::unique_ptr<MainViewController> controller;
  std::unique_ptr<PopoverCloseGuard> closeGuard;
};

}  // namespace

TEST_F(AccessibilityTest, EveryControlHasANameAndEveryTextCanBeRead) {
  struct View {
    const char* name;
    std::function<void()> show;
  };
  const std::vector<View> views = {
      {"device detection help", [] {}},
      {"mirroring tab", [&] { withCurrentDevice(); }},
      {"play-a-file tab", [&] { controller->tabView()->setCurrentIndex(1); }},
      {"alert",
       [&] {
         controller->showPinAlertWithMessageText("Enter pairing pin", "The TV shows a pin.",
                                                 MainViewController::Style::critical, {"Connect", "Cancel"},
                                                 "suppressPinAlert", [](int) {});
         ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() != nullptr; }));
       }},
      {"About", [&] { controller->showAboutPanel(); }},
      {"diagnostics without a service",
       [&] {
         UserDefaults::standard().set(CRVNSettings::kLogUploadBaseURLKey, "");
         DiagnosticViewController* panel = DiagnosticViewController::showDiagnosticView(*controller);
         ASSERT_NE(panel, nullptr);
         ASSERT_FALSE(panel->findChild<QLabel*>("notSetUpField")->text().isEmpty());
       }},
      {"diagnostics with feedback",
       [&] {
         UserDefaults::standard().set(CRVNSettings::kLogUploadBaseURLKey, "https://127.0.0.1:1");
         DiagnosticViewController* panel = DiagnosticViewController::showDiagnosticView(*controller);
         ASSERT_NE(panel, nullptr);
         panel->findChild<QLineEdit*>("userEmailField")->setText(QStringLiteral("not an address"));
         QTest::mouseClick(panel->findChild<QPushButton*>("submitBtn"), Qt::LeftButton);
         ASSERT_FALSE(panel->findChild<QLabel*>("feedbackField")->text().isEmpty());
       }},
      {"companion panel for iPhone", [&] { CrossSellIOSVC::showView(*controller); }},
      {"companion panel for Android", [&] { CrossSellAndroidVC::showView(*controller); }},
      {"question before quitting",
       [&] {
         controller->setQuitHandler([] {});
         engine->setState(MirroringEngineState::mirroring);
         EXPECT_FALSE(controller->popover().close());
         ASSERT_NE(popover()->findChild<QDialog*>("questionBox"), nullptr);
       }},
  };
  for (const View& view : views) {
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(unreadable(popover()), QStringList()) << view.name;
  }
  UserDefaults::standard().set(CRVNSettings::kLogUploadBaseURLKey, "");
  LaunchWindow launch(QString::fromLatin1(MainViewController::kApplicationName));
  EXPECT_EQ(unreadable(&launch), QStringList()) << "launch window";
}

// The status line is read by what it shows, in every state, and says what it
// is in its description; the window keeps its name, also while it waits in
// the task bar during a mirroring.
TEST_F(AccessibilityTest, TheStatusLineIsReadAsItsTextAndFollowsTheEngine) {
  auto readAs = [&](const QString& text) {
    ASSERT_TRUE(test::processEventsUntil([&] { return status()->text() == text; }))
        << status()->text().toStdString();
    EXPECT_EQ(accessibleText(status(), QAccessible::Name), text);
    EXPECT_EQ(accessibleText(status(), QAccessible::Description), QStringLiteral("Status"));
    EXPECT_EQ(accessibleText(popover(), QAccessible::Name), QStringLiteral("CorvaneTV"));
  };
  readAs(QStringLiteral("Currently idle"));
  withCurrentDevice();
  QTest::mouseClick(popover()->findChild<QPushButton*>("startStopButton"), Qt::LeftButton);
  readAs(QStringLiteral("Starting : Den (00:00:00)"));
  engine->setState(MirroringEngineState::mirroring);
  engine->setDuration(61);
  readAs(QStringLiteral("Mirroring : Den (00:01:01)"));
  controller->closePopover();
  ASSERT_FALSE(controller->isPopoverShown());
  engine->setDuration(62);
  controller->refreshAppStatus();
  readAs(QStringLiteral("Mirroring : Den (00:01:02)"));
  controller->showPopover();
  QTest::mouseClick(popover()->findChild<QPushButton*>("startStopButton"), Qt::LeftButton);
  engine->finishStop();
  readAs(QStringLiteral("Currently idle"));
}

// Qt leaves pop-up menus out of the accessible tree: the application menu is
// reached as its button's child, opened by the button's action, and an entry
// pressed there does its work and closes the menu.
TEST_F(AccessibilityTest, TheApplicationMenuIsReachedFromItsButton) {
  auto* button = popover()->findChild<QToolButton*>("appMenuButton");
  ASSERT_NE(button, nullptr);
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::PushButton);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Application menu"));
  EXPECT_TRUE(node->state().hasPopup);
  ASSERT_EQ(node->childCount(), 1);
  QAccessibleInterface* menu = node->child(0);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->object(), controller->appMenu());
  EXPECT_EQ(node->indexOfChild(menu), 0);
  QStringList entries;
  QAccessibleInterface* about = nullptr;
  for (int i = 0; i < menu->childCount(); ++i) {
    QAccessibleInterface* entry = menu->child(i);
    if (entry->role() != QAccessible::MenuItem) continue;
    entries << entry->text(QAccessible::Name);
    if (entry->text(QAccessible::Name) == QStringLiteral("About CorvaneTV")) about = entry;
  }
  for (const char* entry :
       {"About CorvaneTV", "Check for Updates…", "Submit diagnostic info", "Quit CorvaneTV"})
    EXPECT_TRUE(entries.contains(QString::fromUtf8(entry)))
        << entry << ": " << entries.join(", ").toStdString();
  ASSERT_NE(about, nullptr);
  ASSERT_NE(node->actionInterface(), nullptr);
  EXPECT_TRUE(node->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
  node->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->appMenu()->isVisible(); }));
  EXPECT_FALSE(about->state().invisible);
  about->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(test::processEventsUntil([&] { return !controller->appMenu()->isVisible(); }));
  ASSERT_NE(controller->currentSubview(), nullptr);
  EXPECT_EQ(controller->currentSubview()->objectName(), QStringLiteral("aboutView"));
}

// An alert inside the popover is an alert to a screen reader, named by its
// message; the reconnection notice is a status, whose description is its
// title. Neither is a "filler". (That a screen reader hears them come is
// checked through AT-SPI by the program's tests.)
TEST_F(AccessibilityTest, AlertsAndTheReconnectionNoticeHaveTheirRoles) {
  controller->showAlertWithMessageText("Den TV is no longer available", "Check that it is switched on.",
                                       MainViewController::Style::critical, {}, "", nullptr);
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() != nullptr; }));
  EmbeddedAlert* alert = controller->currentAlert();
  ASSERT_TRUE(test::processEventsUntil([&] { return alert->isVisible(); }));
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(alert);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::AlertMessage);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Den TV is no longer available"));

  QWidget parent;
  ReconnectionNotice notice(&parent);
  parent.show();
  QAccessibleInterface* status = QAccessible::queryAccessibleInterface(&notice);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->role(), QAccessible::StatusBar);
  EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Connection to the TV"));
  notice.tell(QStringLiteral("Den TV"), false);
  EXPECT_EQ(status->text(QAccessible::Description), QStringLiteral("Reconnecting to Den TV…"));
  notice.clear();
  EXPECT_EQ(status->text(QAccessible::Description), QString());
}

// A line that shows nothing is read as its field with nothing in it, not as
// the word that says what it shows; with a text, it is read as its text.
TEST_F(AccessibilityTest, AnEmptyLineIsReadAsAFieldWithNothingInIt) {
  controller->tabView()->setCurrentIndex(1);
  auto* position = popover()->findChild<QLabel*>("trackPositionField");
  ASSERT_NE(position, nullptr);
  QWidget parent;
  QLabel* line = namedLabel(&parent, "statusLine", QStringLiteral("Status"));
  struct Case {
    QLabel* label;
    QString empty;
  };
  for (const Case& c :
       {Case{position, QStringLiteral("Position: none")}, Case{line, QStringLiteral("Status: none")}}) {
    SCOPED_TRACE(c.label->objectName().toStdString());
    const QString what = c.label->accessibleDescription();
    showText(c.label, QString());
    EXPECT_EQ(accessibleText(c.label, QAccessible::Name), c.empty);
    EXPECT_EQ(accessibleText(c.label, QAccessible::Description), what);
    showText(c.label, QStringLiteral("00:00:05 / 00:01:00"));
    EXPECT_EQ(accessibleText(c.label, QAccessible::Name), QStringLiteral("00:00:05 / 00:01:00"));
  }
}

// A window that goes away hides, and that hide asks for its interface while
// the window is destroyed: a list read through AccessibleEntryList is then
// no longer a list, and is not read as one (taking it for one is undefined
// behaviour, which ends the run under the sanitizers).
TEST_F(AccessibilityTest, AListWindowThatGoesAwayIsNotReadAsAListMeanwhile) {
  static std::vector<QAccessible::Role> readAsItHides;
  readAsItHides.clear();
  const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
    if (event->type() != QAccessible::ObjectHide) return;
    if (QAccessibleInterface* node = event->accessibleInterface()) readAsItHides.push_back(node->role());
  });
  QStringListModel entries({QStringLiteral("Den"), QStringLiteral("Hall")});
  auto list = std::make_unique<QListView>();
  AccessibleEntryList::install(list.get());
  list->setModel(&entries);
  list->show();
  list.reset();
  QAccessible::installUpdateHandler(before);
  EXPECT_EQ(std::count(readAsItHides.begin(), readAsItHides.end(), QAccessible::List), 0);
}
