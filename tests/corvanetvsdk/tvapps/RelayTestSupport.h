#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "corvanetvsdk/tvapps/RAZDeviceDelegate.h"
#include "platform/values/Value.h"

namespace crvn::test {

// A relay link that keeps what it is given.
class RecordingRelayLink : public RAZDeviceDelegate {
 public:
  void sendMesageDict(const Dict& message) override {
    std::lock_guard lock(mutex);
    sent.push_back(message);
  }
  bool canSendStreamData() override { return open.load(); }
  std::vector<Dict> messages() {
    std::lock_guard lock(mutex);
    return sent;
  }
  std::mutex mutex;
  std::vector<Dict> sent;
  std::atomic<bool> open{true};
};

// A host delegate whose pulls hand out queued answers: transport-stream
// chunks and CMAF fragments. With no answer queued a transport pull gets
// null packets and a CMAF pull is kept unanswered until the next fragment.
class FakeStreamDelegate : public CorvaneTVDelegate {
 public:
  struct Fragment {
    Data bytes;
    int64_t startCTS = 0, duration = 0, sequenceNumber = 0, flags = 0;
  };
  // A host that outlives the test, as the program's host outlives every
  // streamer: a stopped streamer's last pull may still be inside the host
  // after the stop has returned.
  static FakeStreamDelegate& outlivingTheTest() {
    static auto* hosts = new std::vector<std::unique_ptr<FakeStreamDelegate>>;
    return *hosts->emplace_back(std::make_unique<FakeStreamDelegate>());
  }
  bool respondsTo(CorvaneTVDelegateMember member) const override {
    return member == CorvaneTVDelegateMember::readDataOfLength ||
           member == CorvaneTVDelegateMember::readCMAFFragmentsOfMaxLength ||
           member == CorvaneTVDelegateMember::isIdle;
  }
  bool isIdle() override { return idle.load(); }
  void readDataOfLength(uint64_t, DataCompletion completion) override {
    Data data;
    {
      std::lock_guard lock(mutex);
      ++tsPulls;
      if (!chunks.empty()) {
        data = std::move(chunks.front());
        chunks.pop_front();
      } else if (endless) {
        data = *endless;
      }
    }
    if (data.empty()) {
      data.assign(188 * 100, 0xFF);
      for (size_t i = 0; i < data.size(); i += 188) {
        data[i] = 0x47, data[i + 1] = 0x1F, data[i + 2] = 0xFF, data[i + 3] = 0x10;
      }
    }
    completion(std::move(data), false);
  }
  void readCMAFFragmentsOfMaxLength(uint64_t, CMAFCompletion completion) override {
    std::unique_lock lock(mutex);
    ++cmafPulls;
    if (fragments.empty()) {
      waiting.push_back(std::move(completion));
      return;
    }
    auto fragment = std::move(fragments.front());
    fragments.pop_front();
    lock.unlock();
    completion(std::move(fragment.bytes), fragment.startCTS, fragment.duration, fragment.sequenceNumber,
               fragment.flags);
  }
  // Answers a waiting CMAF pull, or queues the fragment for the next one.
  void deliver(Fragment fragment) {
    std::unique_lock lock(mutex);
    if (waiting.empty()) {
      fragments.push_back(std::move(fragment));
      return;
    }
    auto completion = std::move(waiting.front());
    waiting.pop_front();
    lock.unlock();
    completion(std::move(fragment.bytes), fragment.startCTS, fragment.duration, fragment.sequenceNumber,
               fragment.flags);
  }
  size_t waitingPulls() {
    std::lock_guard lock(mutex);
    return waiting.size();
  }

  std::mutex mutex;
  std::deque<Data> chunks;
  std::optional<Data> endless;  // handed out when no chunk is queued
  std::deque<Fragment> fragments;
  std::deque<CMAFCompletion> waiting;
  std::atomic<bool> idle{false};
  size_t tsPulls = 0, cmafPulls = 0;
};

// Installs a stream host whose host delegate is the given one, for the
// lifetime of the object.
class StreamHostScope {
 public:
  explicit StreamHostScope(CorvaneTVDelegate* delegate) : previous_(CRVNStreamHost::current()) {
    struct Host : CRVNStreamHost {
      explicit Host(CorvaneTVDelegate* d) : d(d) {}
      CorvaneTVDelegate* delegate() override { return d; }
      CorvaneTVDelegate* d;
    };
    CRVNStreamHost::install(std::make_shared<Host>(delegate));
  }
  ~StreamHostScope() { CRVNStreamHost::install(previous_); }

 private:
  std::shared_ptr<CRVNStreamHost> previous_;
};

// Waits (real time, bounded) until the condition holds; its last answer.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace crvn::test
