#include "platform/net/DescriptionFetchQueue.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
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
  for (auto& [number, fetch] : underWay_) fetch.handle.cancel();
}

int DescriptionFetchQueue::tier(const std::string& host) const {
  auto known = hosts_.find(host);
  if (known == hosts_.end()) return kFirstSeenTier;
  return known->second.failed ? kFailedTier : kKnownTier;
}

DescriptionFetchQueue::Rank DescriptionFetchQueue::rank(const std::string& host, size_t place,
                                                        const Roots& roots) const {
  auto known = hosts_.find(host);
  // A host not fetched from (or forgotten) holds no device described here.
  if (known == hosts_.end()) return {kFirstSeenTier, place, TimePoint{}};
  auto counted = roots.find(host);
  return {known->second.failed ? kFailedTier : kKnownTier,
          place + (counted == roots.end() ? 0 : counted->second), known->second.begun};
}

bool DescriptionFetchQueue::needsToken(const Job& job) const {
  return job.newDevice && (limits_.rateEveryHost || tier(job.host) == kFailedTier);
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
  const Roots roots = rootsOf_();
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

// One pass over the waiting jobs, best ranked first: each job that may
// begin now begins while places are free. Only the job's own host's later
// jobs would rank otherwise after it begins, and they wait for that host.
void DescriptionFetchQueue::pump() {
  if (underWay_.size() >= limits_.fetches || waiting_.empty()) return;
  const TimePoint now = currentClock()->now();
  const bool anyKnown = std::any_of(waiting_.begin(), waiting_.end(),
                                    [&](const Job& job) { return hosts_.count(job.host) > 0; });
  const Roots roots = anyKnown ? rootsOf_() : Roots();
  std::unordered_map<std::string_view, size_t> places;
  places.reserve(waiting_.size());
  std::vector<std::pair<Rank, size_t>> order;
  order.reserve(waiting_.size());
  for (size_t index = 0; index < waiting_.size(); ++index)
    order.emplace_back(rank(waiting_[index].host, places[waiting_[index].host]++, roots), index);
  // Taken best first from a heap: a pass that fills a place or two costs
  // little more than ranking the jobs once.
  std::make_heap(order.begin(), order.end(), std::greater<>());
  std::vector<bool> taken(waiting_.size(), false);
  bool waitsForToken = false;
  while (!order.empty() && underWay_.size() < limits_.fetches) {
    std::pop_heap(order.begin(), order.end(), std::greater<>());
    const auto [ranked, index] = order.back();
    order.pop_back();
    Job& job = waiting_[index];
    if (auto known = hosts_.find(job.host);
        known != hosts_.end() && known->second.underWay >= limits_.fetchesPerHost)
      continue;
    if (std::get<0>(ranked) == kFailedTier && toFailedHosts_ >= limits_.fetchesToFailedHosts) continue;
    if (needsToken(job) && !hasToken(now)) {
      waitsForToken = true;
      continue;
    }
    taken[index] = true;
    if (job.stillWanted && !job.stillWanted()) {
      newDevices_ -= job.newDevice;
      continue;
    }
    begin(std::move(job));
  }
  size_t index = 0;
  std::erase_if(waiting_, [&](const Job&) { return taken[index++]; });
  if (!waitsForToken || tokenTimer_) return;
  std::weak_ptr<DescriptionFetchQueue> weak = weak_from_this();
  tokenTimer_ = queue_->after(refilled_ + limits_.interval - now, [weak] {
    if (auto self = weak.lock()) {
      self->tokenTimer_ = Cancelable();
      self->pump();
    }
  });
}

// Fetches that end together free their places with one pass.
void DescriptionFetchQueue::pumpSoon() {
  if (pumpPosted_) return;
  pumpPosted_ = true;
  std::weak_ptr<DescriptionFetchQueue> weak = weak_from_this();
  queue_->async([weak] {
    if (auto self = weak.lock()) {
      self->pumpPosted_ = false;
      self->pump();
    }
  });
}

void DescriptionFetchQueue::begin(Job job) {
  Fetch fetch{.handle = {}, .toFailedHost = tier(job.host) == kFailedTier, .tookToken = needsToken(job)};
  Host& host = hosts_[job.host];
  if (limits_.firstTryTimeout > Duration::zero() && !host.slow) {
    job.request.connectTimeout = std::min(job.request.connectTimeout, limits_.firstTryTimeout);
    job.request.timeout = std::min(job.request.timeout, limits_.firstTryTimeout);
  }
  tokens_ -= fetch.tookToken;
  toFailedHosts_ += fetch.toFailedHost;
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
          const bool timedOut = response.errorKind == HttpErrorKind::TimedOut;
          const bool answered = done(std::move(response));
          self->finish(number, host, newDevice, answered, timedOut);
          self->forgetIdleHosts();
          self->pumpSoon();
        });
  };
  underWay_[number] = std::move(fetch);
  underWay_[number].handle = start_(std::move(job.request), std::move(completion));
}

void DescriptionFetchQueue::finish(uint64_t number, const std::string& host, bool newDevice, bool answered,
                                   bool timedOut) {
  if (auto fetch = underWay_.find(number); fetch != underWay_.end()) {
    toFailedHosts_ -= fetch->second.toFailedHost;
    if (fetch->second.tookToken && answered) tokens_ = std::min(limits_.burst, tokens_ + 1);
    underWay_.erase(fetch);
  }
  newDevices_ -= newDevice;
  Host& record = hosts_[host];
  if (record.underWay > 0) --record.underWay;
  record.failed = !answered;
  // Refused at once, or an answer of no use, is no sign of a slow host.
  record.slow = !answered && timedOut;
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
