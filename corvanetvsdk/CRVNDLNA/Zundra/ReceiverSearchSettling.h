#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

// Tells once a search when the search for receivers has settled: the
// scanner has found and resolved all that was announced when it began, and
// every receiver found meanwhile has been described (and listed) or is no
// longer read (it left): a receiver whose reading failed and is tried again
// is still awaited. A search that does not settle within kTimeout (no mDNS
// daemon, a receiver that never answers, announcements that never end) is
// taken as settled then. Until a search settles, the lists it fills are not
// complete.
// Any thread; the time-out runs on the main queue.
class ReceiverSearchSettling : public std::enable_shared_from_this<ReceiverSearchSettling> {
 public:
  static constexpr Duration kTimeout = std::chrono::seconds(10);
  // Called once a search, on the thread of the last event or on the main
  // queue; whether the time-out ended the wait.
  using Settled = std::function<void(bool timedOut)>;

  static std::shared_ptr<ReceiverSearchSettling> create(Settled settled);

  // A new search begins: what an earlier one awaited no longer counts.
  void begin();
  // The search stopped: it tells nothing.
  void end();
  // The scanner has found all that was announced when the search began.
  void allFoundForNow();
  // A receiver's description is being read (or will be read again), or its
  // reading has ended (read and listed, or the receiver left).
  void describing(const void* receiver);
  void described(const void* receiver);

 private:
  explicit ReceiverSearchSettling(Settled settled) : settled_(std::move(settled)) {}
  // Tells the search's settling once, when nothing is awaited any more.
  void settleWhenDone(uint64_t search, bool timedOut);

  const Settled settled_;
  std::mutex mutex_;     // every field below
  uint64_t search_ = 0;  // 0: no search runs
  bool allFound_ = false;
  bool told_ = true;  // nothing to tell until a search begins
  std::set<const void*> describing_;
  Cancelable timeout_;
};

}  // namespace crvn
