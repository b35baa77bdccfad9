#include "corvanetvsdk/streaming/CRVNCMAFResponse.h"

#include <algorithm>
#include <cstring>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/streaming/CMAFFragmentFrame.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"

namespace crvn {

namespace {
std::mutex consumerMutex;
std::weak_ptr<CRVNCMAFResponse> currentConsumer;
}  // namespace

std::shared_ptr<CRVNCMAFResponse> CRVNCMAFResponse::initForConnection(
    const std::shared_ptr<HTTPConnection>& connection, bool chunked, std::string target) {
  return std::shared_ptr<CRVNCMAFResponse>(new CRVNCMAFResponse(connection, chunked, std::move(target)));
}

CRVNCMAFResponse::CRVNCMAFResponse(const std::shared_ptr<HTTPConnection>& connection, bool chunked,
                                   std::string target)
    : chunked_(chunked), target_(std::move(target)), connection_(connection) {}

CRVNCMAFResponse::~CRVNCMAFResponse() { idleCheck_.stop(); }

Data CRVNCMAFResponse::DataToXOR(Data data) {
  // Eight bytes at a time, then the rest.
  constexpr uint64_t kWideMask = 0x0101010101010101ULL * CRVNSettings::CMAFFrameMask;
  size_t i = 0;
  for (; i + 8 <= data.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, data.data() + i, 8);
    word ^= kWideMask;
    std::memcpy(data.data() + i, &word, 8);
  }
  for (; i < data.size(); ++i) data[i] ^= CRVNSettings::CMAFFrameMask;
  return data;
}

std::optional<Data> CRVNCMAFResponse::readDataOfLength(uint64_t length) {
  std::unique_lock lock(mutex_);
  if (!availableData_) {
    if (!awaitingFragment_ && !endsEarly_ && !isUnderCurrentURL()) {
      CRVNLog(this, "The mirroring of this URL has stopped: ending its CMAF stream");
      endsEarly_ = true;
    }
    doneFlag_ = endsEarly_;
    if (awaitingFragment_ || endsEarly_) return std::nullopt;  // the pull already made has not answered yet
    auto host = CRVNStreamHost::current();
    CorvaneTVDelegate* delegate = host->delegate();
    if (!delegate || !delegate->respondsTo(CorvaneTVDelegateMember::readCMAFFragmentsOfMaxLength))
      return std::nullopt;
    awaitingFragment_ = true;
    const bool firstPull = !pulled_;
    pulled_ = true;
    if (auto connection = connection_.lock()) {
      std::weak_ptr<CRVNCMAFResponse> weak = weak_from_this();
      idleCheck_.start(connection->queuePtr(), kIdleCheckInterval, [weak] {
        if (auto self = weak.lock()) self->checkIdle();
      });
    }
    lock.unlock();
    if (firstPull && delegate->respondsTo(CorvaneTVDelegateMember::startNewCMAFStream)) {
      // A live stream has one consumer; a stream connection (a receiver that
      // joins or reconnects) starts at the live edge.
      becomeTheConsumer();
      if (chunked_) delegate->startNewCMAFStream();
    }
    // The completion may run before the call returns, or later on the engine's queue.
    std::weak_ptr<CRVNCMAFResponse> weak = weak_from_this();
    delegate->readCMAFFragmentsOfMaxLength(length, [weak](Data fragment, int64_t startCTS, int64_t duration,
                                                          int64_t sequenceNumber, int64_t flags) {
      if (auto self = weak.lock())
        self->frameCompletion(std::move(fragment), startCTS, duration, sequenceNumber, flags);
    });
    return std::nullopt;
  }
  const size_t remaining = availableData_->size() - availableOffset_;
  if (remaining > length) {
    const auto begin = availableData_->begin() + static_cast<ptrdiff_t>(availableOffset_);
    Data piece(begin, begin + static_cast<ptrdiff_t>(length));
    availableOffset_ += length;
    doneFlag_ = false;
    return piece;
  }
  Data rest = availableOffset_ == 0 ? std::move(*availableData_)
                                    : Data(availableData_->begin() + static_cast<ptrdiff_t>(availableOffset_),
                                           availableData_->end());
  availableData_.reset();
  availableOffset_ = 0;
  doneFlag_ = !chunked_ || endsEarly_;
  return rest;
}

void CRVNCMAFResponse::frameCompletion(Data fragment, int64_t startCTS, int64_t duration,
                                       int64_t sequenceNumber, int64_t flags) {
  std::optional<Data> masked;
  if (!fragment.empty()) {
    CMAFFragmentFrame frame{uint64_t(startCTS), uint64_t(duration), uint64_t(sequenceNumber), uint64_t(flags),
                            std::move(fragment)};
    masked = DataToXOR(frame.serialized());
  }
  std::shared_ptr<HTTPConnection> connection;
  {
    std::lock_guard lock(mutex_);
    awaitingFragment_ = false;
    idleCheck_.stop();
    connection = connection_.lock();
    // The stream ended (the muxer was torn down) or the URL's mirroring
    // stopped: end the response, send no frame.
    if (!masked || !isUnderCurrentURL()) {
      doneFlag_ = true;
    } else {
      totalSendData_ += int64_t(masked->size());
      availableData_ = std::move(masked);
      availableOffset_ = 0;
    }
  }
  if (connection) connection->responseHasAvailableData(this);
}

void CRVNCMAFResponse::checkIdle() {
  std::shared_ptr<HTTPConnection> connection;
  {
    std::lock_guard lock(mutex_);
    if (!awaitingFragment_) return;
    CorvaneTVDelegate* delegate = CRVNStreamHost::current()->delegate();
    if (delegate && delegate->respondsTo(CorvaneTVDelegateMember::isIdle) && !delegate->isIdle()) return;
    CRVNLog(this, "The engine is idle: ending the CMAF stream that waits for a fragment");
    awaitingFragment_ = false;
    idleCheck_.stop();
    doneFlag_ = true;
    connection = connection_.lock();
  }
  if (connection) connection->responseHasAvailableData(this);
}

void CRVNCMAFResponse::becomeTheConsumer() {
  std::shared_ptr<CRVNCMAFResponse> previous;
  {
    std::lock_guard lock(consumerMutex);
    previous = currentConsumer.lock();
    currentConsumer = weak_from_this();
  }
  if (previous && previous.get() != this)
    previous->endEarly("A newer connection consumes the CMAF stream: ending this one");
}

void CRVNCMAFResponse::endStreamsOfRetiredURLs() {
  std::shared_ptr<CRVNCMAFResponse> consumer;
  {
    std::lock_guard lock(consumerMutex);
    consumer = currentConsumer.lock();
  }
  // Only the consumer streams: any other response ends at its next pull.
  if (consumer && !consumer->isUnderCurrentURL())
    consumer->endEarly("The mirroring of this URL has stopped: ending its CMAF stream");
}

void CRVNCMAFResponse::endEarly(const char* why) {
  std::shared_ptr<HTTPConnection> connection;
  {
    std::lock_guard lock(mutex_);
    endsEarly_ = true;
    awaitingFragment_ = false;  // its pull is never answered now
    idleCheck_.stop();
    if (availableData_) return;  // the frame under way is finished first
    doneFlag_ = true;
    connection = connection_.lock();
  }
  CRVNLog(this, why);
  if (connection) connection->responseHasAvailableData(this);
}

bool CRVNCMAFResponse::isUnderCurrentURL() const {
  return CRVNStreamToken::isCarriedBy(target_, CRVNStreamToken::screenToken());
}

void CRVNCMAFResponse::connectionDidClose() {
  std::lock_guard lock(mutex_);
  connection_.reset();
  idleCheck_.stop();
}

}  // namespace crvn
