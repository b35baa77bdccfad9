#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/HttpClient.h"

namespace crvn {

// Fetches of device descriptions, run a few at a time on one queue so that
// many hosts that never answer delay no other device:
// - one fetch under way a host;
// - a host whose last fetch failed (time-out, refused, an answer of no use)
//   waits behind every other host and gets at most half of the places;
// - a host not fetched from before comes first;
// - otherwise a host's second waiting fetch comes after every host's first,
//   the root devices a host holds count as fetches waiting before its own,
//   and the host served longest ago comes first; among equals, the job
//   added first;
// - a fetch to a host whose last fetch did not run out of time may be given
//   a short time-out, so that hosts that never answer hold the places
//   briefly; the host's next fetch, behind the others, has the request's
//   own. A host that refused at once was not slow: its next try is short too;
// - descriptions of new devices, which any forged announcement can ask for,
//   begin at a bounded rate across all hosts (a token bucket on the current
//   clock), unless the user lets a host's tries until one fails begin at
//   once; a description the host gave gives its token back: the rate holds
//   up only the fetches that fail. Only so many new devices wait at once: a
//   newcomer that ranks better takes the place of the worst one waiting.
// Each user sets its own limits.
// Not thread-safe: everything but the fetch's completion runs on the queue.
class DescriptionFetchQueue : public std::enable_shared_from_this<DescriptionFetchQueue> {
 public:
  // Runs the request and calls the completion once, on any thread; the
  // handle (may be empty) cancels the request.
  using Start = std::function<HttpStreamHandle(HttpRequest, std::function<void(HttpResponse)>)>;
  // The devices already known at each host that holds any, asked once for
  // a pass over the waiting jobs: a flood of waiting jobs costs one look-up
  // a pass, not one a job or a host.
  using Roots = std::map<std::string, size_t>;
  using RootsOf = std::function<Roots()>;

  struct Limits {
    size_t fetches;               // under way at once, in all
    size_t fetchesPerHost;        // under way at once to one host
    size_t fetchesToFailedHosts;  // under way at once to hosts whose last fetch failed
    size_t newDevices;            // descriptions of new devices waiting or under way
    // Descriptions of new devices at hosts whose last fetch failed begin at
    // most one an interval, after a first burst.
    size_t burst;
    Duration interval;
    // Whether a fetch to a host whose last fetch did not fail waits for that
    // rate too; when not, only the fetches that follow a failure do.
    bool rateEveryHost = true;
    size_t hosts;  // hosts whose past fetches are remembered for the order
    // The longest a fetch to a host whose last fetch did not run out of
    // time may take, to connect and in all; zero: the request's own time-outs.
    Duration firstTryTimeout{};
  };

  struct Job {
    std::string host;
    HttpRequest request;
    // The description of a device not known yet (not a further document
    // of a known one).
    bool newDevice = false;
    // Asked just before the fetch begins; false drops the job unanswered.
    std::function<bool()> stillWanted;
    // Called once on the queue, with the answer or with an error when the
    // job gave way to another before it began; answers whether the host
    // gave what was asked.
    std::function<bool(HttpResponse)> done;
  };

  static std::shared_ptr<DescriptionFetchQueue> create(std::shared_ptr<DispatchQueue> queue, Limits limits,
                                                       Start start, RootsOf rootsOf);
  // Cancels the fetches under way; their completions find nothing.
  ~DescriptionFetchQueue();
  DescriptionFetchQueue(const DescriptionFetchQueue&) = delete;
  DescriptionFetchQueue& operator=(const DescriptionFetchQueue&) = delete;

  // Whether a new device of the host may wait for its description; when
  // the waiting places are taken, the worst-ranked waiting device
  // description that ranks below the newcomer gives way.
  bool makeRoomForNewDevice(const std::string& host);
  void add(Job job);

 private:
  struct Host {
    bool failed = false;  // its last fetch gave nothing of use
    bool slow = false;    // its last fetch ran out of time
    size_t underWay = 0;
    TimePoint begun{};    // when its last fetch began
    TimePoint touched{};  // when its last fetch began or ended
  };
  // Lower ranks go first: the host's tier, the job's place among its
  // host's waiting jobs, when the host last began a fetch.
  using Rank = std::tuple<int, size_t, TimePoint>;

  struct Fetch {
    HttpStreamHandle handle;
    bool toFailedHost = false;  // counted in toFailedHosts_
    bool tookToken = false;     // of the rate of new devices' descriptions
  };

  DescriptionFetchQueue(std::shared_ptr<DispatchQueue> queue, Limits limits, Start start, RootsOf rootsOf);
  int tier(const std::string& host) const;
  Rank rank(const std::string& host, size_t place, const Roots& roots) const;
  // Whether the job must wait for the rate of new devices' descriptions.
  bool needsToken(const Job& job) const;
  size_t waitingOf(const std::string& host) const;
  bool hasToken(TimePoint now);
  void pump();
  void pumpSoon();
  void begin(Job job);
  void finish(uint64_t number, const std::string& host, bool newDevice, bool answered, bool timedOut);
  void forgetIdleHosts();

  std::shared_ptr<DispatchQueue> queue_;
  const Limits limits_;
  Start start_;
  RootsOf rootsOf_;
  std::deque<Job> waiting_;
  std::map<std::string, Host> hosts_;
  std::map<uint64_t, Fetch> underWay_;  // by number
  size_t toFailedHosts_ = 0;           // fetches under way to hosts whose last fetch failed
  uint64_t lastNumber_ = 0;
  size_t newDevices_ = 0;  // device descriptions waiting or under way
  size_t tokens_;
  TimePoint refilled_;
  Cancelable tokenTimer_;
  bool pumpPosted_ = false;
};

}  // namespace crvn
