#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/DescriptionFetchQueue.h"
#include "tests/support/FakeMainLoop.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr DescriptionFetchQueue::Limits kRoomy{.fetches = 8,
                                               .fetchesPerHost = 1,
                                               .fetchesToFailedHosts = 4,
                                               .newDevices = 64,
                                               .burst = 16,
                                               .interval = 2s,
                                               .hosts = 256,
                                               .firstTryTimeout = {}};

HttpRequest descriptionAt(const std::string& host) {
  HttpRequest request;
  request.url = "http://" + host + "/description.xml";
  request.connectTimeout = 2s;
  request.timeout = 4s;
  return request;
}

}  // namespace

// Each user's own limits bound the fetches under way, the fetches to one
// host, the rate at which new devices are described and how many wait.
TEST(DescriptionFetchQueue, TheLimitsPassedInBoundTheFetches) {
  struct Case {
    const char* name;
    DescriptionFetchQueue::Limits limits;
    std::vector<std::pair<std::string, bool>> jobs;  // host, new device
    size_t begunAtOnce;
    bool roomForAnotherNewDevice;
    size_t begunAfterAnInterval;
  };
  auto with = [](auto change) {
    DescriptionFetchQueue::Limits limits = kRoomy;
    change(limits);
    return limits;
  };
  const Case cases[] = {
      {"in all",
       with([](auto& limits) { limits.fetches = 2; }),
       {{"a", false}, {"b", false}, {"c", false}},
       2,
       true,
       2},
      {"to one host",
       with([](auto& limits) { limits.fetchesPerHost = 2; }),
       {{"a", false}, {"a", false}, {"a", false}},
       2,
       true,
       2},
      {"new devices at a rate, only so many waiting",
       with([](auto& limits) {
         limits.burst = 1;
         limits.interval = 5s;
         limits.newDevices = 3;
       }),
       {{"a", true}, {"b", true}, {"c", true}},
       1,
       false,
       2},
  };
  for (const Case& c : cases) {
    test::FakeMainLoop loop;
    std::vector<std::string> begun;
    auto queue = DescriptionFetchQueue::create(
        mainQueuePtr(), c.limits,
        [&begun](HttpRequest request, std::function<void(HttpResponse)>) {
          begun.push_back(request.url);
          return HttpStreamHandle();
        },
        [] { return DescriptionFetchQueue::Roots(); });
    for (const auto& [host, newDevice] : c.jobs) {
      HttpRequest request;
      request.url = "http://" + host + "/description.xml";
      queue->add({.host = host,
                  .request = std::move(request),
                  .newDevice = newDevice,
                  .stillWanted = {},
                  .done = [](HttpResponse) { return true; }});
    }
    loop.runUntilIdle();
    EXPECT_EQ(begun.size(), c.begunAtOnce) << c.name;
    EXPECT_EQ(queue->makeRoomForNewDevice("z"), c.roomForAnotherNewDevice) << c.name;
    loop.advance(c.limits.interval);
    EXPECT_EQ(begun.size(), c.begunAfterAnInterval) << c.name;
  }
}

// The rate of new devices' descriptions holds up only the fetches that
// fail: a host that gives its description gives its token back, so that
// any number of hosts that answer are read at once, while hosts that fail
// still begin at the rate. When only the fetches that follow a failure wait
// for the rate, the first tries at any number of hosts begin at once, and
// the tries after their failures at the rate.
TEST(DescriptionFetchQueue, OnlyFetchesThatFailSpendTheRate) {
  struct Case {
    const char* name;
    bool rateEveryHost;
    bool answered;
    size_t begunAtOnce;
    size_t begunAgainAtOnce;  // when each host is asked again
  };
  const Case cases[] = {{"hosts that answer", true, true, 30, 60},
                        {"hosts that fail", true, false, 2, 2},
                        {"hosts that fail, first tries at once", false, false, 30, 32}};
  for (const Case& c : cases) {
    test::FakeMainLoop loop;
    DescriptionFetchQueue::Limits limits = kRoomy;
    limits.fetches = 2;
    limits.burst = 2;
    limits.interval = 10s;
    limits.rateEveryHost = c.rateEveryHost;
    size_t begun = 0;
    auto queue = DescriptionFetchQueue::create(
        mainQueuePtr(), limits,
        [&begun](HttpRequest, std::function<void(HttpResponse)> done) {
          ++begun;
          done(HttpResponse{});
          return HttpStreamHandle();
        },
        [] { return DescriptionFetchQueue::Roots(); });
    const auto askEveryHost = [&] {
      for (int host = 0; host < 30; ++host) {
        const std::string name = "host" + std::to_string(host);
        queue->add({.host = name,
                    .request = descriptionAt(name),
                    .newDevice = true,
                    .stillWanted = {},
                    .done = [answered = c.answered](HttpResponse) { return answered; }});
      }
      loop.runUntilIdle();
    };
    askEveryHost();
    EXPECT_EQ(begun, c.begunAtOnce) << c.name;
    if (begun < 30) continue;
    askEveryHost();
    EXPECT_EQ(begun, c.begunAgainAtOnce) << c.name;
    loop.advance(limits.interval);
    EXPECT_EQ(begun, c.begunAgainAtOnce + (c.answered ? 0 : 1)) << c.name;
  }
}

// A host whose last fetch did not run out of time is given the short
// time-out: once a fetch has timed out, its next one has the request's own
// time-outs; a fetch it answers, or one it refuses at once, makes the
// following one short again.
TEST(DescriptionFetchQueue, AFetchAfterATimeOutHasTheRequestsOwnTimeOuts) {
  test::FakeMainLoop loop;
  DescriptionFetchQueue::Limits limits = kRoomy;
  limits.firstTryTimeout = 1s;
  std::vector<HttpRequest> begun;
  std::vector<std::function<void(HttpResponse)>> completions;
  auto queue = DescriptionFetchQueue::create(
      mainQueuePtr(), limits,
      [&](HttpRequest request, std::function<void(HttpResponse)> done) {
        begun.push_back(std::move(request));
        completions.push_back(std::move(done));
        return HttpStreamHandle();
      },
      [] { return DescriptionFetchQueue::Roots(); });
  struct Outcome {
    HttpErrorKind error;
    bool answered;
  };
  const Outcome outcomes[] = {{HttpErrorKind::TimedOut, false},
                              {HttpErrorKind::None, true},
                              {HttpErrorKind::CouldNotConnect, false},
                              {HttpErrorKind::None, true}};
  for (const Outcome& outcome : outcomes) {
    queue->add({.host = "a",
                .request = descriptionAt("a"),
                .newDevice = true,
                .stillWanted = {},
                .done = [answered = outcome.answered](HttpResponse) { return answered; }});
    loop.runUntilIdle();
    ASSERT_EQ(completions.size(), begun.size());
    HttpResponse response;
    response.errorKind = outcome.error;
    if (outcome.error != HttpErrorKind::None) response.error = "failed";
    completions.back()(std::move(response));
    loop.runUntilIdle();
  }
  ASSERT_EQ(begun.size(), 4u);
  const std::pair<Duration, Duration> expected[] = {{1s, 1s}, {2s, 4s}, {1s, 1s}, {1s, 1s}};
  for (size_t fetch = 0; fetch < begun.size(); ++fetch) {
    EXPECT_EQ(begun[fetch].connectTimeout, expected[fetch].first) << "fetch " << fetch;
    EXPECT_EQ(begun[fetch].timeout, expected[fetch].second) << "fetch " << fetch;
  }
}
