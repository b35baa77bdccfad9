// The Cast receivers' description fetches under their own limits
// (ChromecastReceivers::kDescriptionFetchLimits), on the fake clock: how
// soon a TV is read among many receivers, announced first, last or between
// them. Each receiver has an address of its own; one that answers does so
// 50 ms after its fetch begins, one that never answers holds its fetch until
// the fetch's time-out. A read that failed is tried again later, as
// ChromecastReceivers does (kDescriptionRetryDelay, doubled each time).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastReceivers.h"
#include "platform/dispatch/MainQueue.h"
#include "tests/support/FakeMainLoop.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr Duration kAnswerTime = 50ms;

// Receivers announced one after another, read through one fetch queue.
class ReceiversOnTheClock {
 public:
  ReceiversOnTheClock()
      : queue_(DescriptionFetchQueue::create(
            mainQueuePtr(), ChromecastReceivers::kDescriptionFetchLimits,
            [this](HttpRequest request, std::function<void(HttpResponse)> done) {
              return start(std::move(request), std::move(done));
            },
            [](const std::string&) { return size_t{0}; })),
        began_(currentClock()->now()) {}

  void announce(const std::string& host, bool answers) {
    if (!answers) silent_.insert(host);
    read(host);
  }
  // When the host was read, counted from the first announcement.
  std::optional<Duration> readAfter(const std::string& host) const {
    auto found = read_.find(host);
    if (found == read_.end()) return std::nullopt;
    return found->second - began_;
  }
  size_t readCount() const { return read_.size(); }

 private:
  HttpStreamHandle start(HttpRequest request, std::function<void(HttpResponse)> done) {
    const std::string host = request.url.substr(7, request.url.find(':', 7) - 7);
    if (silent_.count(host)) {
      mainQueue().after(request.timeout, [done] {
        HttpResponse timedOut;
        timedOut.error = "timed out";
        timedOut.errorKind = HttpErrorKind::TimedOut;
        done(std::move(timedOut));
      });
    } else {
      mainQueue().after(kAnswerTime, [done] {
        HttpResponse answer;
        answer.status = 200;
        done(std::move(answer));
      });
    }
    return HttpStreamHandle();
  }

  void read(const std::string& host) {
    const bool room = queue_->makeRoomForNewDevice(host);
    DescriptionFetchQueue::Job job{
        .host = host,
        .request = HttpRequest{.url = "http://" + host + ":8008/ssdp/device-desc.xml",
                               .connectTimeout = ChromecastDevice::kDescriptionConnectTimeout,
                               .timeout = ChromecastDevice::kDescriptionTimeout},
        .newDevice = true,
        .stillWanted = {},
        .done = [this, host](HttpResponse response) {
          if (response.ok()) {
            read_.emplace(host, currentClock()->now());
            return true;
          }
          retryLater(host);
          return false;
        }};
    if (room)
      queue_->add(std::move(job));
    else
      retryLater(host);
  }
  void retryLater(const std::string& host) {
    const int failures = failures_[host]++;
    const Duration delay = std::min<Duration>(
        ChromecastReceivers::kDescriptionRetryDelay * (int64_t(1) << std::min(failures, 6)),
        ChromecastReceivers::kMaxDescriptionRetryDelay);
    mainQueue().after(delay, [this, host] { read(host); });
  }

  std::shared_ptr<DescriptionFetchQueue> queue_;
  const TimePoint began_;
  std::set<std::string> silent_;
  std::map<std::string, TimePoint> read_;
  std::map<std::string, int> failures_;
};

std::string addressOf(int n) { return "10.1." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250); }

}  // namespace

// With 100 receivers that answer, every one is read within 15 s, the TV
// announced first or last; with 300 that never answer, the TV is read within
// 30 s wherever it comes among them.
TEST(ChromecastDescriptionFetchLimits, ATVIsReadSoonWhateverTheOrderOfItsAnnouncement) {
  struct Case {
    const char* name;
    int others;
    bool othersAnswer;
    int tvPlace;  // among the announcements, 0 first
    Duration allReadWithin;
    Duration tvReadWithin;
  };
  const Case cases[] = {
      {"100 answering, the TV first", 100, true, 0, 15s, 15s},
      {"100 answering, the TV last", 100, true, 100, 15s, 15s},
      {"300 silent, the TV first", 300, false, 0, Duration::max(), 30s},
      {"300 silent, the TV between", 300, false, 150, Duration::max(), 30s},
      {"300 silent, the TV last", 300, false, 300, Duration::max(), 30s},
  };
  for (const Case& c : cases) {
    test::FakeMainLoop loop;
    ReceiversOnTheClock receivers;
    for (int place = 0, other = 0; place <= c.others; ++place) {
      if (place == c.tvPlace)
        receivers.announce("10.0.0.1", true);
      else
        receivers.announce(addressOf(other++), c.othersAnswer);
    }
    loop.runUntilIdle();
    const size_t answering = c.othersAnswer ? size_t(c.others) + 1 : 1;
    for (int tenth = 0; tenth < 600 && receivers.readCount() < answering; ++tenth) loop.advance(100ms);
    ASSERT_EQ(receivers.readCount(), answering) << c.name;
    const auto tv = receivers.readAfter("10.0.0.1");
    ASSERT_TRUE(tv) << c.name;
    EXPECT_LE(*tv, c.tvReadWithin) << c.name;
    if (c.othersAnswer) {
      for (int other = 0; other < c.others; ++other)
        EXPECT_LE(*receivers.readAfter(addressOf(other)), c.allReadWithin) << c.name << " " << other;
    }
  }
}
