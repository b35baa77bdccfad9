#include "tests/app/ui/GuiTestEnvironment.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QElapsedTimer>
#include <QThread>
#include <memory>

#include "tests/support/Xvfb.h"

namespace crvn::test {

namespace {

struct GuiEnvironment {
  GuiEnvironment() {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The windows ask the mDNS daemon whether a search can run: never one
    // reached through a system bus outside the tests' namespaces.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/crvn-test-system-bus", 0);
    xvfb.setRootColor("#204060");
    application = std::make_unique<QApplication>(argc, argv);
  }
  ~GuiEnvironment() { application.reset(); }
  Xvfb xvfb;
  int argc = 1;
  char name[16] = "test_ui";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> application;
};

GuiEnvironment& environment() {
  static GuiEnvironment instance;
  return instance;
}

// Ends the application when the tests end, before the exit handlers destroy
// Qt's own statics that closing windows still uses.
class ApplicationTeardown final : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!environment().application) return;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* window : QApplication::topLevelWidgets()) delete window;
    environment().application.reset();
  }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new ApplicationTeardown);

}  // namespace

QApplication& guiApplication() { return *environment().application; }

Xvfb& testDisplay() { return environment().xvfb; }

bool processEventsUntil(const std::function<bool()>& condition) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!condition()) {
    if (elapsed.elapsed() > 20000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace crvn::test
