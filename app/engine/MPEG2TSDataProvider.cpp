#include "app/engine/MPEG2TSDataProvider.h"

#include <algorithm>
#include <cstring>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
uint64_t nowNs() { return uint64_t(currentClock()->now().count()); }
}  // namespace

std::shared_ptr<MPEG2TSDataProvider> MPEG2TSDataProvider::create(
    bool enableAudio, std::function<std::string()> currentDeviceAlias) {
  return std::shared_ptr<MPEG2TSDataProvider>(
      new MPEG2TSDataProvider(enableAudio, std::move(currentDeviceAlias)));
}

MPEG2TSDataProvider::MPEG2TSDataProvider(bool enableAudio, std::function<std::string()> currentDeviceAlias)
    : currentDeviceAlias_(std::move(currentDeviceAlias)),
      serialQueue_(SerialQueue::create("MPEG2TSDataProviderSerialQueue")),
      mpeg2tsEncoder_(std::make_shared<MPEG2TSEncoder>(enableAudio)) {}

MPEG2TSDataProvider::~MPEG2TSDataProvider() {
  stopOperation();
  serialQueue_->shutdown();
}

Data MPEG2TSDataProvider::nullTSPacketsOfSize(size_t size) {
  Data data((size / MPEG2TSEncoder::kPacketSize) * MPEG2TSEncoder::kPacketSize);
  MPEG2TSEncoder::fillNullTSPackets(data.data(), data.size());
  return data;
}

std::shared_ptr<MPEG2TSEncoder> MPEG2TSDataProvider::mpeg2tsEncoder() const {
  std::lock_guard lock(encoderMutex_);
  return mpeg2tsEncoder_;
}

std::optional<Data> MPEG2TSDataProvider::tsDataOfMaxLength(uint64_t maxLength) {
  bool expected = false;
  if (!isDelivering_.compare_exchange_strong(expected, true)) return std::nullopt;
  const uint64_t length = maxLength - maxLength % MPEG2TSEncoder::kPacketSize;
  std::optional<Data> answer;
  serialQueue_->sync([this, length, &answer] { answer = _tsDataOfMaxLength(length); });
  isDelivering_ = false;
  return answer;
}

bool MPEG2TSDataProvider::waitForDelivery(MPEG2TSEncoder& encoder, uint64_t bytes) {
  const auto clock = currentClock();
  const auto deadline = clock->now() + kMaxDataWait;
  while (true) {
    if (terminateOperation_ || encoder.isTerminating()) return false;
    encoder.deliverMPEG2TSPackets();
    if (encoder.requestDelivery(bytes)) return true;
    if (clock->now() >= deadline) {
      CRVNLog(this, "WARNING: No transport stream data came within the wait");
      return false;
    }
    encoder.waitForActivity(std::chrono::milliseconds(10));
  }
}

std::optional<Data> MPEG2TSDataProvider::_tsDataOfMaxLength(uint64_t length) {
  if (terminateOperation_) return std::nullopt;
  Data answer;
  uint64_t earliest = 0;
  bool fromLeftover = false;
  {
    std::lock_guard lock(leftoverMutex_);
    if (!tsDataToDeliver_.empty()) {
      fromLeftover = true;
      earliest = tsDataToDeliverEarliestCaptureTime_;
      if (tsDataToDeliver_.size() <= length) {
        answer = std::move(tsDataToDeliver_);
        tsDataToDeliver_.clear();
      } else {
        answer.assign(tsDataToDeliver_.begin(), tsDataToDeliver_.begin() + ptrdiff_t(length));
        tsDataToDeliver_.erase(tsDataToDeliver_.begin(), tsDataToDeliver_.begin() + ptrdiff_t(length));
      }
    }
  }
  if (!fromLeftover) {
    const auto encoder = mpeg2tsEncoder();
    if (!encoder) return std::nullopt;
    if (isWaitingForStreamData_ || deliveredDataSeconds_ < kWarmUpSeconds) {
      if (!waitForDelivery(*encoder, kMinimumReadBytes)) return std::nullopt;
    } else {
      encoder->deliverMPEG2TSPackets();
      if (!encoder->requestDelivery(kMinimumReadBytes)) {
        CRVNLog(this, "WARNING: Will send NULL TS packets! This must be disabled!");
        return std::nullopt;
      }
    }
    auto output = encoder->deliverAvailableMPEG2TSData();
    if (!output) {
      CRVNLog(this, "WARNING: No data is retrieved from the TS encoder!");
      return std::nullopt;
    }
    earliest = output->earliestCaptureTime;
    const uint64_t start = encoder->startPlaybackTime();
    if (output->latestVideoCaptureTime > start)
      deliveredDataSeconds_ = double(output->latestVideoCaptureTime - start) / 1e9;
    std::lock_guard lock(leftoverMutex_);
    tsDataToDeliverEarliestCaptureTime_ = earliest;
    if (output->data.size() > length) {
      tsDataToDeliver_.assign(output->data.begin() + ptrdiff_t(length), output->data.end());
      output->data.resize(length);
    }
    answer = std::move(output->data);
  }
  if (earliest != 0 && currentDeviceAlias_ && currentDeviceAlias_() == "SonyTV") {
    const uint64_t now = nowNs();
    if (now >= earliest && now - earliest < kSonyTVHoldNs) holdUntil(earliest + kSonyTVHoldNs);
  }
  logDelay(earliest);
  return answer;
}

void MPEG2TSDataProvider::holdUntil(uint64_t deadline) {
  std::unique_lock lock(stopMutex_);
  while (!terminateOperation_) {
    const uint64_t now = nowNs();
    if (now >= deadline) return;
    const auto slice = std::min<Duration>(Duration(deadline - now), std::chrono::milliseconds(50));
    stopped_.wait_for(lock, slice, [this] { return terminateOperation_.load(); });
  }
}

void MPEG2TSDataProvider::logDelay(uint64_t earliestCaptureTime) const {
  if (earliestCaptureTime == 0) return;
  const uint64_t now = nowNs();
  if (now > earliestCaptureTime && now - earliestCaptureTime > kDelayWarningNs)
    CRVNLog(this, format("WARNING: delivering stream data with a %f sec delay!\n",
                         double(now - earliestCaptureTime) / 1e9));
}

std::optional<Data> MPEG2TSDataProvider::tsDataSegmentOfDuration(double& duration) {
  uint64_t segmentStart = 0;
  Data answer;
  {
    std::lock_guard lock(segmentMutex_);
    if (terminateOperation_) {
      CRVNLog(this, format("%s is returning empty data", "-[MPEG2TSDataProvider tsDataSegmentOfDuration:]"));
      return std::nullopt;
    }
    const auto encoder = mpeg2tsEncoder();
    if (!encoder) return std::nullopt;
    encoder->primeMPEG2TSEncoder(kMaxDataWait);
    while (!terminateOperation_ && encoder->requestDelivery(MPEG2TSEncoder::kPacketSize)) {
      auto output = encoder->deliverAvailableMPEG2TSData();
      if (!output || output->data.empty()) {
        CRVNLog(this, "WARNING: No data is retrieved from the TS encoder!");
        break;
      }
      answer.insert(answer.end(), output->data.begin(), output->data.end());
      if (segmentStart == 0) segmentStart = output->earliestCaptureTime;
      if (output->earliestCaptureTime != 0 && output->latestVideoCaptureTime != 0 && segmentStart != 0)
        duration = double(output->latestVideoCaptureTime - segmentStart) / 1e9 + 1.0 / framesPerSecond_;
    }
  }
  const uint64_t now = nowNs();
  if (segmentStart != 0 && now > segmentStart) {
    const double delay = double(now - segmentStart) / 1e9;
    if (delay > duration + 0.5)
      CRVNLog(nullptr, format("WARNING: delivering a %.2f-sec HLS data segment with a %f sec delay!\n",
                              duration, delay));
  }
  return answer;
}

uint32_t MPEG2TSDataProvider::deliverTSDataTo(uint8_t* destination, uint32_t capacity, uint64_t* startPTS) {
  std::lock_guard lock(segmentMutex_);
  if (terminateOperation_ || !destination) return 0;
  uint64_t start = 0;
  uint64_t want = capacity - capacity % MPEG2TSEncoder::kPacketSize;
  uint64_t copied = 0;
  {
    std::lock_guard leftoverLock(leftoverMutex_);
    if (!tsDataToDeliver_.empty()) {
      copied = std::min<uint64_t>(want, tsDataToDeliver_.size());
      std::memcpy(destination, tsDataToDeliver_.data(), copied);
      tsDataToDeliver_.erase(tsDataToDeliver_.begin(), tsDataToDeliver_.begin() + ptrdiff_t(copied));
      start = tsDataToDeliverEarliestCaptureTime_;
    }
  }
  if (want - copied > MPEG2TSEncoder::MAX_TS_OUTPUT_BUFFER_BYTES) {
    CRVNLog(this, "WARNING: A buffer read asks for more than one output buffer; it gets one buffer");
    want = copied + MPEG2TSEncoder::MAX_TS_OUTPUT_BUFFER_BYTES;
  }
  // The leftover bytes are already in the destination: a read that gets no
  // more still answers them rather than dropping them.
  uint64_t written = copied;
  if (copied < want) {
    const uint64_t rest = want - copied;
    const auto encoder = mpeg2tsEncoder();
    if (!encoder || !waitForDelivery(*encoder, rest)) {
      if (terminateOperation_) return 0;
    } else if (auto output = encoder->deliverAvailableMPEG2TSData()) {
      const uint64_t taken = std::min<uint64_t>(rest, output->data.size());
      std::memcpy(destination + copied, output->data.data(), taken);
      written += taken;
      if (start == 0) start = output->earliestCaptureTime;
      std::lock_guard leftoverLock(leftoverMutex_);
      tsDataToDeliver_.assign(output->data.begin() + ptrdiff_t(taken), output->data.end());
      tsDataToDeliverEarliestCaptureTime_ = output->earliestCaptureTime;
    }
  }
  if (startPTS) {
    *startPTS = start;
    logDelay(start);
  }
  return uint32_t(written);
}

uint64_t MPEG2TSDataProvider::bufferedBytes() const {
  uint64_t bytes;
  {
    std::lock_guard lock(leftoverMutex_);
    bytes = tsDataToDeliver_.size();
  }
  if (const auto encoder = mpeg2tsEncoder()) bytes += encoder->bufferedMPEG2TSBytes();
  return bytes;
}

void MPEG2TSDataProvider::resetStream() {
  if (const auto encoder = mpeg2tsEncoder()) encoder->resetMPEG2TSEncoder();
}

void MPEG2TSDataProvider::stopOperation() {
  {
    std::lock_guard lock(stopMutex_);
    terminateOperation_ = true;
  }
  stopped_.notify_all();
  // Ends a read that waits inside the packetizer before waiting for it.
  if (const auto encoder = mpeg2tsEncoder()) encoder->terminate();
  serialQueue_->sync([this] {
    std::lock_guard lock(encoderMutex_);
    mpeg2tsEncoder_.reset();
  });
}

}  // namespace crvn
