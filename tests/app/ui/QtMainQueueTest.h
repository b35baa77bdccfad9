#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "app/ui/QtMainQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

// A suite of window tests: one home, the process's QApplication, and the Qt
// event loop as the main queue while the suite runs.
class QtMainQueueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static TempHome home;
    guiApplication();
    previousQueue() = mainQueuePtr();
    setMainQueue(QtMainQueue::create());
  }
  static void TearDownTestSuite() {
    QApplication::processEvents();
    setMainQueue(previousQueue());
  }

 private:
  static std::shared_ptr<DispatchQueue>& previousQueue() {
    static std::shared_ptr<DispatchQueue> queue;
    return queue;
  }
};

}  // namespace crvn::test
