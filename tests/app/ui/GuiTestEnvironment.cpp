#include "tests/app/ui/GuiTestEnvironment.h"

#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <memory>

#include "tests/support/Xvfb.h"

namespace crvn::test {

namespace {

struct GuiEnvironment {
  GuiEnvironment() {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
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
