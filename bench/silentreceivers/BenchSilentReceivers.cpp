// Prints how soon the silence of the Cast TV played to is noticed while
// receivers switched off without a goodbye are still announced and probed
// as lost receivers, and what those probes cost: processor time, probes
// begun and threads. The device layer is driven directly, on the host clock:
// the TV is the Cast stand-in in a namespace of its own, playing a file, and
// goes silent as a TV whose Wi-Fi drops (what it sends is dropped); each lost
// receiver is a record probed at a loopback address of its own, where a port
// takes connections and never answers ("silent") or nothing listens
// ("refusing").
// Run as root in a loopback-only namespace:
//   unshare -n sh -c 'ip link set lo up; build/bench/silentreceivers/bench_silent_receivers [counts...]'
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/LostReceiverProbe.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/PeerNamespace.h"
#include "tests/support/SilentPort.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using WallClock = std::chrono::steady_clock;

namespace {

double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

size_t threads() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// The address of lost receiver `n`: 127.0.1.1, 127.0.1.2 ...
std::string addressOf(int n) {
  return "127.0." + std::to_string(1 + n / 250) + "." + std::to_string(1 + n % 250);
}

// Lost receivers still announced, each probed at its address, for the object's life.
class LostReceivers {
 public:
  LostReceivers(int count, bool silent) {
    for (int n = 0; n < count; ++n) {
      if (silent) ports_.push_back(std::make_unique<test::SilentPort>(addressOf(n), 8008));
      auto record = std::make_shared<OCDevice>(addressOf(n), 8009);
      record->friendlyName = "Switched-off-" + std::to_string(n);
      probes_.push_back(LostReceiverProbe::start(
          record, "", record->friendlyName, turns_,
          [this] {
            ++probesBegun;
            return true;
          },
          [](const std::shared_ptr<OCDevice>&) {}));
    }
  }
  ~LostReceivers() {
    // Ended on the main queue, where their turns are handed out.
    mainQueue().sync([this] { probes_.clear(); });
  }
  std::atomic<size_t> probesBegun{0};

 private:
  std::vector<std::unique_ptr<test::SilentPort>> ports_;
  const std::shared_ptr<LostReceiverProbeTurns> turns_ = LostReceiverProbeTurns::create();
  std::vector<std::shared_ptr<LostReceiverProbe>> probes_;
};

// Waits, bounded, until a notification of that name has been posted.
class Watched {
 public:
  explicit Watched(const char* name) {
    NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const Notification&) {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    });
  }
  ~Watched() { NotificationCenter::defaultCenter().removeObserver(this); }
  bool waitFor(size_t count, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t count_ = 0;
};

// Plays a file on the stand-in and makes it silent: the seconds from the
// silence to its notice, or a negative number when it was not noticed
// within two minutes.
double noticeSeconds(const test::PeerNamespace& lan) {
  auto controller = ChromecastController::create(mainQueuePtr());
  controller->setServerURLSource([] { return std::optional<std::string>("http://127.0.0.1:8080"); });
  auto device = ChromecastDevice::initWithDevice(
      std::make_shared<OCDevice>(test::PeerNamespace::kPeerAddress, 8009), controller);
  device->setFriendlyName("Den TV");
  Watched status(ChromecastController::kStateChangedNotification);
  Watched failure(ChromecastController::kPlaybackFailureNotification);
  controller->playOnDevice(device, "http://127.0.0.1:8080/movie.mp4", "CorvaneTV", nullptr);
  if (!status.waitFor(1, std::chrono::seconds(20))) return -1;
  device->heartBeat();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::string here = std::string(test::PeerNamespace::kLocalAddress) + "/32";
  test::runCommand({"ip", "-n", lan.name(), "route", "add", "blackhole", here});
  const auto silent = WallClock::now();
  const bool noticed = failure.waitFor(1, std::chrono::seconds(120));
  const double seconds = std::chrono::duration<double>(WallClock::now() - silent).count();
  controller->disconnect();
  test::runCommand({"ip", "-n", lan.name(), "route", "del", "blackhole", here});
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return noticed ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("CRVN_SOURCE_DIR", CRVN_SOURCE_PATH, 0);
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {0, 30, 300};
  if (auto reason = test::CastReceiverPeer::unavailableReason(); !reason.empty()) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 1;
  }
  setMainQueue(SerialQueue::create("main"));
  test::TempHome home;
  std::string why;
  auto lan = test::PeerNamespace::create("sr", &why);
  if (!lan) {
    std::fprintf(stderr, "no namespace for the TV: %s\n", why.c_str());
    return 1;
  }
  test::CastReceiverPeer peer({.host = test::PeerNamespace::kPeerAddress,
                               .appId = CRVNSettings::kCastReceiverAppIDDefault,
                               .name = "Den TV",
                               .netns = lan->name()});
  if (!peer.ready()) {
    std::fprintf(stderr, "the Cast stand-in did not start\n");
    return 1;
  }
  constexpr double kWindow = 20;  // seconds of probing measured
  std::printf("%6s %9s %12s %14s %12s %16s\n", "lost", "kind", "notice s", "probes/s", "cpu %",
              "process threads");
  for (const int count : counts) {
    for (const bool silent : {true, false}) {
      if (count == 0 && !silent) continue;
      LostReceivers lost(count, silent);
      // The probes' own cost, nothing else running.
      std::this_thread::sleep_for(std::chrono::seconds(3));
      const size_t begunBefore = lost.probesBegun;
      const double cpuBefore = processorSeconds();
      std::this_thread::sleep_for(std::chrono::duration<double>(kWindow));
      const double cpu = processorSeconds() - cpuBefore;
      const double rate = double(lost.probesBegun - begunBefore) / kWindow;
      const size_t threadsNow = threads();
      const double notice = noticeSeconds(*lan);
      std::printf("%6d %9s %12.1f %14.1f %12.2f %16zu\n", count,
                  count == 0 ? "-"
                  : silent   ? "silent"
                             : "refusing",
                  notice, rate, 100 * cpu / kWindow, threadsNow);
      std::fflush(stdout);
    }
  }
  return 0;
}
