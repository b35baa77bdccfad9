// The program's entry. For now it starts the device layer headless, logs the
// SDK status as the host hears it, and runs until Ctrl-C or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <memory>
#include <thread>

#include "app/engine/Features.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/facade/CorvaneTV.h"
#include "platform/dispatch/AsioMainQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/text/Format.h"

namespace {

class HeadlessHost final : public crvn::CorvaneTVDelegate {
 public:
  static constexpr const char* kClassName = "HeadlessHost";
  bool respondsTo(crvn::CorvaneTVDelegateMember member) const override {
    return member == crvn::CorvaneTVDelegateMember::corvanetvStatusChanged;
  }
  void corvanetvStatusChanged(int32_t status) override {
    crvn::CRVNLog(this, crvn::format("CorvaneTV status changed to %d", status), true);
  }
};

}  // namespace

int main() {
  // Signals are taken by one thread of ours; every other thread, created
  // later, inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto main = crvn::AsioMainQueue::create();
  crvn::setMainQueue(main);

  std::thread([stopSignals, main] {
    int received = 0;
    sigwait(&stopSignals, &received);
    main->async([main, received] {
      crvn::CRVNLog(nullptr, crvn::format("Stopping on signal %d", received), true);
      main->stop();
    });
  }).detach();

  HeadlessHost host;
  main->async([&host] { crvn::CorvaneTV::startWithDelegate(&host, std::make_unique<crvn::Features>()); });
  main->run();
  crvn::CRVNLogger::instance().waitUntilWritten();
  return 0;
}
