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
                                               .hosts = 256};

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
        [](const std::string&) { return size_t{0}; });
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
