#include "corvanetvsdk/tvapps/OONCMAFStreamer.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNBase64.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/CMAFFragmentFrame.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "corvanetvsdk/tvapps/RelayMessage.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

// The timers of every streamer; a tick only hands one message on.
std::shared_ptr<SerialQueue> sendQueue() {
  static const std::shared_ptr<SerialQueue> queue = SerialQueue::create("relay streamers");
  return queue;
}

// Whole 188-byte packets of the null PID carry nothing worth relaying.
bool onlyNullPackets(const Data& data) {
  if (data.empty() || data.size() % 188 != 0) return false;
  for (size_t i = 0; i < data.size(); i += 188)
    if (data[i] != 0x47 || (data[i + 1] & 0x1F) != 0x1F || data[i + 2] != 0xFF) return false;
  return true;
}

}  // namespace

std::shared_ptr<OONCMAFStreamer> OONCMAFStreamer::initWithDelegate(std::weak_ptr<RAZDeviceDelegate> delegate,
                                                                   std::string peer) {
  return std::shared_ptr<OONCMAFStreamer>(new OONCMAFStreamer(std::move(delegate), std::move(peer)));
}

OONCMAFStreamer::OONCMAFStreamer(std::weak_ptr<RAZDeviceDelegate> delegate, std::string peer)
    : delegate_(std::move(delegate)), pullQueue_(SerialQueue::create("relay pulls")), peer_(std::move(peer)) {}

OONCMAFStreamer::~OONCMAFStreamer() {
  retry_.cancel();
  timer_.stop();
}

std::string OONCMAFStreamer::peer() const {
  std::lock_guard lock(mutex_);
  return peer_;
}

void OONCMAFStreamer::setPeer(std::string peer) {
  std::lock_guard lock(mutex_);
  peer_ = std::move(peer);
}

int32_t OONCMAFStreamer::messageSequenceNumber() const {
  std::lock_guard lock(mutex_);
  return messageSequenceNumber_;
}

bool OONCMAFStreamer::isSending() const {
  std::lock_guard lock(mutex_);
  return timerRunning_;
}

size_t OONCMAFStreamer::queuedMessages() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

size_t OONCMAFStreamer::queuedBytes() const {
  std::lock_guard lock(mutex_);
  return queuedBytes_;
}

size_t OONCMAFStreamer::peakQueuedBytes() const {
  std::lock_guard lock(mutex_);
  return peakQueuedBytes_;
}

uint64_t OONCMAFStreamer::droppedMessages() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

// Pull loop.

void OONCMAFStreamer::readDataFromMirrorEngine() {
  if (stopped_ || paused_) return;
  // Without a host that answers the pull the loop would end at its first
  // pull: nothing is posted, so no work of a loop that never runs is left
  // queued behind the caller.
  if (!pullingHost()) return;
  if (looping_.exchange(true)) return;
  const uint64_t generation = generation_.load();
  {
    std::lock_guard lock(mutex_);
    updateTimerLocked();
  }
  std::weak_ptr<OONCMAFStreamer> weak = weak_from_this();
  pullQueue_->async([weak, generation] {
    if (auto self = weak.lock()) self->pullNext(generation);
  });
}

void OONCMAFStreamer::setIsStopped(bool stopped) {
  stopped_ = stopped;
  if (!stopped) return;
  ++generation_;
  looping_ = false;
  waitingPull_ = 0;
  retry_.cancel();
  std::lock_guard lock(mutex_);
  updateTimerLocked();
}

void OONCMAFStreamer::setPaused(bool paused) {
  if (paused_.exchange(paused) == paused) return;
  if (paused) {
    const bool wasLooping = looping_.exchange(false);
    ++generation_;
    waitingPull_ = 0;
    retry_.cancel();
    resumeLoop_ = wasLooping;
  } else if (resumeLoop_.exchange(false)) {
    readDataFromMirrorEngine();
  }
  std::lock_guard lock(mutex_);
  updateTimerLocked();
}

bool OONCMAFStreamer::engineIsIdle() {
  CorvaneTVDelegate* host = CRVNStreamHost::current()->delegate();
  return host && host->respondsTo(CorvaneTVDelegateMember::isIdle) && host->isIdle();
}

CorvaneTVDelegate* OONCMAFStreamer::pullingHost() const {
  CorvaneTVDelegate* host = CRVNStreamHost::current()->delegate();
  return host && host->respondsTo(CorvaneTVDelegateMember::readCMAFFragmentsOfMaxLength) ? host : nullptr;
}

bool OONCMAFStreamer::pullOnce(std::function<void(Data)> completion) {
  CorvaneTVDelegate* host = pullingHost();
  if (!host) return false;
  host->readCMAFFragmentsOfMaxLength(
      kMaxPullLength, [completion = std::move(completion)](Data fragment, int64_t startCTS, int64_t duration,
                                                           int64_t sequenceNumber, int64_t flags) {
        if (fragment.empty()) return completion({});  // the stream ended
        CMAFFragmentFrame frame{uint64_t(startCTS), uint64_t(duration), uint64_t(sequenceNumber), uint64_t(flags),
                                std::move(fragment)};
        completion(frame.serialized());
      });
  return true;
}

void OONCMAFStreamer::pullNext(uint64_t generation) {
  if (generation != generation_) return;
  if (engineIsIdle()) return retryLater(generation);
  const uint64_t pull = ++pullCounter_;
  waitingPull_ = pull;
  std::weak_ptr<OONCMAFStreamer> weak = weak_from_this();
  // A pull may block this queue's thread until the engine has a stream.
  const bool answers = pullOnce([weak, generation, pull](Data data) {
    if (auto self = weak.lock()) self->pullAnswered(generation, pull, std::move(data));
  });
  if (!answers) {
    uint64_t expected = pull;
    if (waitingPull_.compare_exchange_strong(expected, 0) && generation == generation_) looping_ = false;
    return;
  }
  if (waitingPull_ == pull) {
    pullQueue_->after(kIdleRetryInterval, [weak, generation, pull] {
      if (auto self = weak.lock()) self->checkWaitingPull(generation, pull);
    });
  }
}

void OONCMAFStreamer::pullAnswered(uint64_t generation, uint64_t pull, Data data) {
  uint64_t expected = pull;
  if (!waitingPull_.compare_exchange_strong(expected, 0)) return;  // abandoned by a stop or a pause
  if (generation != generation_) return;
  const bool carries = !data.empty() && !onlyNullPackets(data);
  if (carries) postDataToWS(data);
  std::weak_ptr<OONCMAFStreamer> weak = weak_from_this();
  auto next = [weak, generation] {
    if (auto self = weak.lock()) self->pullNext(generation);
  };
  if (carries)
    pullQueue_->async(std::move(next));
  else
    pullQueue_->after(kSendInterval, std::move(next));
}

void OONCMAFStreamer::checkWaitingPull(uint64_t generation, uint64_t pull) {
  if (waitingPull_ != pull || generation != generation_) return;
  if (!engineIsIdle()) {
    std::weak_ptr<OONCMAFStreamer> weak = weak_from_this();
    pullQueue_->after(kIdleRetryInterval, [weak, generation, pull] {
      if (auto self = weak.lock()) self->checkWaitingPull(generation, pull);
    });
    return;
  }
  uint64_t expected = pull;
  if (!waitingPull_.compare_exchange_strong(expected, 0)) return;
  CRVNLog(this, "The engine is idle: the relay stream waits for a stream to start");
  retryLater(generation);
}

void OONCMAFStreamer::retryLater(uint64_t generation) {
  std::weak_ptr<OONCMAFStreamer> weak = weak_from_this();
  retry_ = pullQueue_->after(kIdleRetryInterval, [weak, generation] {
    if (auto self = weak.lock()) self->pullNext(generation);
  });
}

// Cutting and queueing.

void OONCMAFStreamer::postDataToWS(const Data& data) {
  size_t offset = 0;
  while (offset < data.size()) {
    const size_t remaining = data.size() - offset;
    const bool last = remaining <= kPieceSize;
    const size_t length = last ? remaining : kPieceSize;
    postDataFragmentToWS(data.data() + offset, length, last);
    offset += length;
  }
}

void OONCMAFStreamer::postDataFragmentToWS(const uint8_t* piece, size_t length, bool isLast) {
  std::string content = CRVNBase64::encode(piece, length);
  const size_t bytes = content.size();
  std::lock_guard lock(mutex_);
  Piece entry{RelayMessage::send(peer_, std::move(content),
                                 isLast ? RelayContentType::lastvideofragment : RelayContentType::videofragment,
                                 messageSequenceNumber_++),
              bytes, isLast};
  queue_.push_back(std::move(entry));
  queuedBytes_ += bytes;
  if (isLast) dropOldestLocked();
  peakQueuedBytes_ = std::max(peakQueuedBytes_, queuedBytes_);
  updateTimerLocked();
}

void OONCMAFStreamer::dropOldestLocked() {
  while (queuedBytes_ > kMaxQueuedBytes) {
    // Whole pulls only, so the player never gets part of a frame; a pull
    // whose first pieces went out is finished first.
    size_t begin = 0;
    if (frontPullStarted_) {
      while (begin < queue_.size() && !queue_[begin].last) ++begin;
      ++begin;
    }
    size_t end = begin;
    while (end < queue_.size() && !queue_[end].last) ++end;
    if (end + 1 >= queue_.size()) break;  // that is the newest pull
    ++end;
    for (size_t i = begin; i < end; ++i) queuedBytes_ -= queue_[i].bytes;
    const uint64_t count = end - begin;
    queue_.erase(queue_.begin() + ptrdiff_t(begin), queue_.begin() + ptrdiff_t(end));
    dropped_ += count;
    droppedInEpisode_ += count;
    if (!dropping_) {
      dropping_ = true;
      CRVNLog(this, format("WEBSOCKET: the relay cannot keep up with the stream to %s; dropping the oldest pieces",
                           peer_.c_str()));
    }
  }
}

// Sending.

void OONCMAFStreamer::updateTimerLocked() {
  const bool wanted = !paused_ && (!queue_.empty() || looping_);
  if (wanted == timerRunning_) return;
  timerRunning_ = wanted;
  if (!wanted) return timer_.stop();
  std::weak_ptr<OONCMAFStreamer> weak = weak_from_this();
  timer_.start(sendQueue(), kSendInterval, [weak] {
    if (auto self = weak.lock()) self->sendTick();
  });
}

void OONCMAFStreamer::sendTick() {
  Dict message;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
      if (dropping_) {
        CRVNLog(this, format("WEBSOCKET: the relay caught up; %llu pieces were dropped",
                             static_cast<unsigned long long>(droppedInEpisode_)));
        dropping_ = false;
        droppedInEpisode_ = 0;
      }
      updateTimerLocked();
      return;
    }
    if (paused_) return;
    auto delegate = delegate_.lock();
    if (!delegate || !delegate->canSendStreamData()) return;
    if (piecesSent_++ % kLogEveryPieces == 0)
      CRVNLog(this, format("WEBSOCKET: About to send sequence %i pending %lu", messageSequenceNumber_,
                           static_cast<unsigned long>(queue_.size())));
    Piece piece = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= piece.bytes;
    frontPullStarted_ = !piece.last;
    message = std::move(piece.message);
    // Sent under the lock, so pieces leave in order; sending never waits.
    delegate->sendMesageDict(message);
  }
}

}  // namespace crvn
