// The Cast receivers' description fetches under their own limits
// (ChromecastReceivers::kDescriptionFetchLimits), on the fake clock: how
// soon a TV is read among many receivers, announced first, last or between
// them. Each receiver has an address of its own; one that answers does so
// 50 ms (or as long as its case says) after its fetch begins, one that never
// answers holds its fetch until the fetch's time-out, and one that refuses
// fails at once. A read that failed is tried again later, as
// ChromecastReceivers does (kDescriptionRetryDelay, doubled each time).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastReceivers.h"
#include "platform/dispatch/MainQueue.h"
#include "tests/support/FakeMainLoop.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr Duration kAnswerTime = 50ms;

enum class Kind { answers, silent, refuses };

// Receivers announced one after another, read through one fetch queue.
class ReceiversOnTheClock {
 public:
  ReceiversOnTheClock()
      : queue_(DescriptionFetchQueue::create(
            mainQueuePtr(), ChromecastReceivers::kDescriptionFetchLimits,
            [this](HttpRequest request, std::function<void(HttpResponse)> done) {
              return start(std::move(request), std::move(done));
            },
            [] { return DescriptionFetchQueue::Roots(); })),
        began_(currentClock()->now()) {}

  void announce(const std::string& host, Kind kind, Duration answerTime = kAnswerTime) {
    kinds_[host] = {kind, answerTime};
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
    const auto [kind, answerTime] = kinds_.at(host);
    if (kind == Kind::refuses) {
      mainQueue().after(1ms, [done] {
        HttpResponse refused;
        refused.error = "connection refused";
        refused.errorKind = HttpErrorKind::CouldNotConnect;
        done(std::move(refused));
      });
    } else if (kind == Kind::silent || answerTime > request.timeout) {
      mainQueue().after(request.timeout, [done] {
        HttpResponse timedOut;
        timedOut.error = "timed out";
        timedOut.errorKind = HttpErrorKind::TimedOut;
        done(std::move(timedOut));
      });
    } else {
      mainQueue().after(answerTime, [done] {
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
  std::map<std::string, std::pair<Kind, Duration>> kinds_;
  std::map<std::string, TimePoint> read_;
  std::map<std::string, int> failures_;
};

std::string addressOf(int n) { return "10.1." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250); }

}  // namespace

// However the receivers' announcements are ordered, the TV is read soon:
// with 100 receivers that answer, every one within 15 s; among 300 that
// never answer, 150 or 300 that refuse at once, or 30 that never answer
// with a TV that takes 3 s to answer, within the search's 10 s, so that it
// can be chosen by itself; among 1,000 that answer and 1,000 that never
// do, within 30 s.
TEST(ChromecastDescriptionFetchLimits, ATVIsReadSoonWhateverTheOrderOfItsAnnouncement) {
  struct Case {
    const char* name;
    int others;
    int othersAnswering;  // the last ones announced of the others
    Kind othersKind;      // of the others that do not answer
    int tvPlace;          // among the announcements, 0 first
    Duration tvAnswerTime;
    Duration tvReadWithin;
  };
  const Case cases[] = {
      {"100 answering, the TV first", 100, 100, Kind::answers, 0, kAnswerTime, 15s},
      {"100 answering, the TV last", 100, 100, Kind::answers, 100, kAnswerTime, 15s},
      {"300 silent, the TV first", 300, 0, Kind::silent, 0, kAnswerTime, 10s},
      {"300 silent, the TV between", 300, 0, Kind::silent, 150, kAnswerTime, 10s},
      {"300 silent, the TV last", 300, 0, Kind::silent, 300, kAnswerTime, 10s},
      {"150 refusing, the TV first", 150, 0, Kind::refuses, 0, kAnswerTime, 10s},
      {"150 refusing, the TV last", 150, 0, Kind::refuses, 150, kAnswerTime, 10s},
      {"300 refusing, the TV last", 300, 0, Kind::refuses, 300, kAnswerTime, 10s},
      {"30 silent, a TV of 3 s first", 30, 0, Kind::silent, 0, 3s, 10s},
      {"30 silent, a TV of 3 s last", 30, 0, Kind::silent, 30, 3s, 10s},
      {"1,000 silent and 1,000 answering, the TV first", 2000, 1000, Kind::silent, 0, kAnswerTime, 30s},
      {"1,000 silent and 1,000 answering, the TV last", 2000, 1000, Kind::silent, 2000, kAnswerTime, 30s},
  };
  for (const Case& c : cases) {
    test::FakeMainLoop loop;
    ReceiversOnTheClock receivers;
    for (int place = 0, other = 0; place <= c.others; ++place) {
      if (place == c.tvPlace) {
        receivers.announce("10.0.0.1", Kind::answers, c.tvAnswerTime);
      } else {
        const bool answers = other >= c.others - c.othersAnswering;
        receivers.announce(addressOf(other++), answers ? Kind::answers : c.othersKind);
      }
    }
    loop.runUntilIdle();
    const size_t answering = size_t(c.othersAnswering) + 1;
    for (int tenth = 0; tenth < 600 && receivers.readCount() < answering; ++tenth) loop.advance(100ms);
    ASSERT_EQ(receivers.readCount(), answering) << c.name;
    const auto tv = receivers.readAfter("10.0.0.1");
    ASSERT_TRUE(tv) << c.name;
    EXPECT_LE(*tv, c.tvReadWithin) << c.name;
    if (c.othersKind == Kind::answers) {
      for (int other = 0; other < c.others; ++other)
        EXPECT_LE(*receivers.readAfter(addressOf(other)), 15s) << c.name << " " << other;
    }
  }
}
