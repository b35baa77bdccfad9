#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/engine/MPEG2TSEncoder.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/values/Value.h"

namespace crvn {

// Owns one mirroring's MPEG-TS packetizer and answers the engine's MPEG-TS
// pulls with whole 188-byte packets: a byte-count read (continuous
// streaming), a segment read (HLS-style pulls) and a fill-this-buffer read.
// What a read did not take is kept for the next one. Reads wait, pumping the
// packetizer, until data exists; every wait is bounded and ends at
// stopOperation.
class MPEG2TSDataProvider : public std::enable_shared_from_this<MPEG2TSDataProvider> {
 public:
  static constexpr const char* kClassName = "MPEG2TSDataProvider";
  static constexpr uint64_t kMinimumReadBytes = 1880;  // ten packets
  static constexpr double kWarmUpSeconds = 1.5;
  // A read that finds no data for this long answers none (the engine then sends null packets).
  static constexpr Duration kMaxDataWait = std::chrono::seconds(5);
  static constexpr uint64_t kDelayWarningNs = 500'000'000;
  // Data reaches a "SonyTV" no earlier than this after its capture.
  static constexpr uint64_t kSonyTVHoldNs = 1'000'000'000;

  // `currentDeviceAlias` names the current device's alias when asked.
  static std::shared_ptr<MPEG2TSDataProvider> create(bool enableAudio,
                                                     std::function<std::string()> currentDeviceAlias);
  ~MPEG2TSDataProvider();
  MPEG2TSDataProvider(const MPEG2TSDataProvider&) = delete;
  MPEG2TSDataProvider& operator=(const MPEG2TSDataProvider&) = delete;

  // size / 188 null packets; empty below 188 bytes.
  static Data nullTSPacketsOfSize(size_t size);

  // Byte-count read on the provider's serial queue: at most maxLength bytes
  // (rounded down to whole packets); none when stopped, when another such
  // read runs, or when no data came.
  std::optional<Data> tsDataOfMaxLength(uint64_t maxLength);
  // One segment from the next segment start; writes its real duration back.
  std::optional<Data> tsDataSegmentOfDuration(double& duration);
  // Fills `destination` with whole packets (at most one output buffer more
  // than the leftover); answers the bytes written, which are fewer than asked
  // for when no more data came within the wait; 0 when stopped.
  uint32_t deliverTSDataTo(uint8_t* destination, uint32_t capacity, uint64_t* startPTS);

  uint64_t bufferedBytes() const;
  void resetStream();
  // Every read answers none from now on; the packetizer is released once the
  // running byte-count read has ended.
  void stopOperation();

  std::shared_ptr<MPEG2TSEncoder> mpeg2tsEncoder() const;
  uint32_t framesPerSecond() const { return framesPerSecond_; }
  bool isWaitingForStreamData() const { return isWaitingForStreamData_; }
  void setIsWaitingForStreamData(bool waiting) { isWaitingForStreamData_ = waiting; }
  bool isDelivering() const { return isDelivering_; }
  double deliveredDataSeconds() const { return deliveredDataSeconds_; }

 private:
  MPEG2TSDataProvider(bool enableAudio, std::function<std::string()> currentDeviceAlias);
  std::optional<Data> _tsDataOfMaxLength(uint64_t length);
  // Pumps the packetizer until a delivery of `bytes` can be claimed; false
  // when stopped or after kMaxDataWait.
  bool waitForDelivery(MPEG2TSEncoder& encoder, uint64_t bytes);
  // Waits until the clock reaches `deadline` or the provider stops.
  void holdUntil(uint64_t deadline);
  void logDelay(uint64_t earliestCaptureTime) const;

  const uint32_t framesPerSecond_ = 30;
  const std::function<std::string()> currentDeviceAlias_;
  std::atomic<bool> terminateOperation_{false};
  std::atomic<bool> isWaitingForStreamData_{true};
  std::atomic<bool> isDelivering_{false};
  std::atomic<double> deliveredDataSeconds_{0};
  std::shared_ptr<SerialQueue> serialQueue_;

  // The leftover of the last read, guarded by leftoverMutex_.
  mutable std::mutex leftoverMutex_;
  Data tsDataToDeliver_;
  uint64_t tsDataToDeliverEarliestCaptureTime_ = 0;

  std::mutex segmentMutex_;  // the segment and fill-buffer reads
  mutable std::mutex encoderMutex_;
  std::shared_ptr<MPEG2TSEncoder> mpeg2tsEncoder_;

  std::mutex stopMutex_;
  std::condition_variable stopped_;
};

}  // namespace crvn
