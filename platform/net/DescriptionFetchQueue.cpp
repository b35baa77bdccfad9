#include "platform/net/DescriptionFetchQueue.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

namespace crvn {

namespace {

constexpr int kFirstSeenTier = 0;
constexpr int kKnownTier = 1;
constexpr int kFailedTier = 2;

}  // namespace

std::shared_ptr<DescriptionFetchQueue> DescriptionFetchQueue::create(std::shared_ptr<DispatchQueue> queue,
                                                                     Limits limits, Start start,
                                                                     RootsOf rootsOf) {
  return std::shared_ptr<DescriptionFetchQueue>(
      new DescriptionFetchQueue(std::move(queue), limits, std::move(start), std::move(rootsOf)));
}

DescriptionFetchQueue::DescriptionFetchQueue(std::shared_ptr<DispatchQueue> queue, Limits limits, Start start,
                                             RootsOf rootsOf)
    : queue_(std::move(queue)),
      limits_(limits),
      start_(std::move(start)),
      rootsOf_(std::move(rootsOf)),
      tokens_(limits.burst),
      refilled_(currentClock()->now()) {}

DescriptionFetchQueue::~DescriptionFetchQueue() {
  tokenTimer_.cancel();
  for (auto& [number, fetch] : underWay_) fetch.cancel();
}

int DescriptionFetchQueue::tier(const std::string& host) const {
  auto known = hosts_.find(host);
  if (known == hosts_.end()) return kFirstSeenTier;
  return known->second.failed ? kFailedTier : kKnownTier;
}

DescriptionFetchQueue::Rank DescriptionFetchQueue::rank(const std::string& host, size_t place,
                                                        Roots& roots) const {
  auto known = hosts_.find(host);
  // A host not fetched from (or forgotten) holds no device described here.
  if (known == hosts_.end()) return {kFirstSeenTier, place, TimePoint{}};
  auto counted = roots.find(host);
  if (counted == roots.end()) counted = roots.emplace(host, rootsOf_(host)).first;
  return {tier(host), place + counted->second, known->second.begun};
}

size_t DescriptionFetchQueue::waitingOf(const std::string& host) const {
  return static_cast<size_t>(
      std::count_if(waiting_.begin(), waiting_.end(), [&](const Job& job) { return job.host == host; }));
}

bool DescriptionFetchQueue::hasToken(TimePoint now) {
  if (tokens_ >= limits_.burst) {
    refilled_ = now;
  } else {
    const auto gained = static_cast<size_t>((now - refilled_) / limits_.interval);
    tokens_ = std::min(limits_.burst, tokens_ + gained);
    refilled_ = tokens_ == limits_.burst ? now : refilled_ + static_cast<int64_t>(gained) * limits_.interval;
  }
  return tokens_ > 0;
}

bool DescriptionFetchQueue::makeRoomForNewDevice(const std::string& host) {
  if (newDevices_ < limits_.newDevices) return true;
  Roots roots;
  const Rank newcomer = rank(host, waitingOf(host), roots);
  std::map<std::string, size_t> places;
  std::optional<size_t> worst;
  Rank worstRank;
  for (size_t index = 0; index < waiting_.size(); ++index) {
    const Job& job = waiting_[index];
    const Rank ranked = rank(job.host, places[job.host]++, roots);
    if (job.newDevice && (!worst || ranked >= worstRank)) {
      worst = index;
      worstRank = ranked;
    }
  }
  if (!worst || !(newcomer < worstRank)) return false;
  Job loser = std::move(waiting_[*worst]);
  waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(*worst));
  --newDevices_;
  HttpResponse gaveWay;
  gaveWay.error = "gave way to a device of another host";
  gaveWay.errorKind = HttpErrorKind::Other;
  loser.done(std::move(gaveWay));
  return true;
}

void DescriptionFetchQueue::add(Job job) {
  if (job.newDevice) ++newDevices_;
  waiting_.push_back(std::move(job));
  pump();
}

void DescriptionFetchQueue::pump() {
  const TimePoint now = currentClock()->now();
  bool waitsForToken = false;
  Roots roots;
  while (underWay_.size() < limits_.fetches) {
    size_t toFailedHosts = 0;
    for (const auto& [name, host] : hosts_) toFailedHosts += host.failed ? host.underWay : 0;
    const bool token = hasToken(now);
    std::map<std::string, size_t> places;
    std::optional<size_t> best;
    Rank bestRank;
    waitsForToken = false;
    for (size_t index = 0; index < waiting_.size(); ++index) {
      const Job& job = waiting_[index];
      const Rank ranked = rank(job.host, places[job.host]++, roots);
      if (auto known = hosts_.find(job.host);
          known != hosts_.end() && known->second.underWay >= limits_.fetchesPerHost)
        continue;
      if (std::get<0>(ranked) == kFailedTier && toFailedHosts >= limits_.fetchesToFailedHosts) continue;
      if (job.newDevice && !token) {
        waitsForToken = true;
        continue;
      }
      if (!best || ranked < bestRank) {
        best = index;
        bestRank = ranked;
      }
    }
    if (!best) break;
    Job job = std::move(waiting_[*best]);
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(*best));
    if (job.stillWanted && !job.stillWanted()) {
      newDevices_ -= job.newDevice;
      continue;
    }
    tokens_ -= job.newDevice;
    begin(std::move(job));
  }
  if (!waitsForToken || tokenTimer_) return;
  std::weak_ptr<DescriptionFetchQueue> weak = weak_from_this();
  tokenTimer_ = queue_->after(refilled_ + limits_.interval - now, [weak] {
    if (auto self = weak.lock()) {
      self->tokenTimer_ = Cancelable();
      self->pump();
    }
  });
}

void DescriptionFetchQueue::begin(Job job) {
  Host& host = hosts_[job.host];
  if (limits_.firstTryTimeout > Duration::zero() && !host.failed) {
    job.request.connectTimeout = std::min(job.request.connectTimeout, limits_.firstTryTimeout);
    job.request.timeout = std::min(job.request.timeout, limits_.firstTryTimeout);
  }
  ++host.underWay;
  host.begun = host.touched = currentClock()->now();
  const uint64_t number = ++lastNumber_;
  std::weak_ptr<DescriptionFetchQueue> weak = weak_from_this();
  auto completion = [weak, queue = queue_, number, host = job.host, newDevice = job.newDevice,
                     done = std::move(job.done)](HttpResponse response) mutable {
    queue->async(
        [weak, number, host, newDevice, done = std::move(done), response = std::move(response)]() mutable {
          auto self = weak.lock();
          if (!self) return;
          const bool answered = done(std::move(response));
          self->finish(number, host, newDevice, answered);
          self->forgetIdleHosts();
          self->pump();
        });
  };
  underWay_[number] = start_(std::move(job.request), std::move(completion));
}

void DescriptionFetchQueue::finish(uint64_t number, const std::string& host, bool newDevice, bool answered) {
  underWay_.erase(number);
  newDevices_ -= newDevice;
  if (newDevice && answered) tokens_ = std::min(limits_.burst, tokens_ + 1);
  Host& record = hosts_[host];
  if (record.underWay > 0) --record.underWay;
  record.failed = !answered;
  record.touched = currentClock()->now();
}

// Keeps the hosts remembered bounded: the longest idle ones are forgotten
// (and count as first seen again).
void DescriptionFetchQueue::forgetIdleHosts() {
  if (hosts_.size() <= limits_.hosts) return;
  std::set<std::string> waiting;
  for (const Job& job : waiting_) waiting.insert(job.host);
  std::vector<std::pair<TimePoint, std::string>> idle;
  for (const auto& [name, host] : hosts_)
    if (host.underWay == 0 && !waiting.count(name)) idle.emplace_back(host.touched, name);
  std::sort(idle.begin(), idle.end());
  for (const auto& [touched, name] : idle) {
    if (hosts_.size() <= limits_.hosts / 2) break;
    hosts_.erase(name);
  }
}

}  // namespace crvn
