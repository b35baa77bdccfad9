#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvanetvsdk/streaming/CRVNHLSClientContext.h"
#include "corvanetvsdk/streaming/CRVNHLSPlaylistItem.h"
#include "corvanetvsdk/streaming/CRVNHLSTransportStreamHandler.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/net/HttpClient.h"

namespace crvn {

// Turns a context's remote HLS stream into one endless transport stream of
// 192-byte packets: downloads the media segments one after another into the
// transport-stream handler while fewer than 5 MiB are buffered, and answers
// reads from what is buffered, with null packets while nothing is. All of
// its state lives on its own serial queue; segment bytes go to the handler
// as they arrive.
class CRVNHLSStreamReader : public std::enable_shared_from_this<CRVNHLSStreamReader> {
 public:
  static constexpr const char* kClassName = "CRVNHLSStreamReader";
  // Below this a read waits a second for segments to arrive.
  static constexpr uint64_t kLowWaterBytes = 512000;
  // Segments load back to back until this much is buffered.
  static constexpr uint64_t kHighWaterBytes = 5242880;
  static constexpr Duration kLowWaterPause = std::chrono::seconds(1);
  static constexpr size_t kNullPacketBatch = 16;
  // A read never asks for more than this (the server asks for 512 KiB).
  static constexpr uint64_t kMaxReadBytes = 4 * 1024 * 1024;
  static constexpr int kMaxSegmentAttempts = 3;
  static constexpr int kMaxRedirects = 5;
  static constexpr Duration kSegmentConnectTimeout = std::chrono::seconds(10);
  static constexpr Duration kSegmentTimeout = std::chrono::seconds(120);

  // Bytes for the reader; empty at the end of a finished stream (isAtEnd)
  // and for a read too short for a batch of null packets.
  using ReadCompletion = std::function<void(Data)>;

  static std::shared_ptr<CRVNHLSStreamReader> initWithContext(std::weak_ptr<CRVNHLSClientContext> context);
  ~CRVNHLSStreamReader();
  CRVNHLSStreamReader(const CRVNHLSStreamReader&) = delete;
  CRVNHLSStreamReader& operator=(const CRVNHLSStreamReader&) = delete;

  // Answers on the reader's queue, at most `length` bytes (never more than
  // kMaxReadBytes): buffered bytes, else null packets while the stream goes
  // on. Not answered after a stop.
  void readDataOfLength(uint64_t length, ReadCompletion completion);
  // Starts loading the first segment before anyone reads.
  void prebuffer();
  // The next read starts again at the oldest packet the handler still holds.
  void resetConnection();
  // Ends every download and drops what is buffered; final.
  void stopReading();

  bool stopped() const { return stopped_; }
  bool doneReadingData() const { return doneReadingData_; }
  // A finished stream whose every byte has been read.
  bool isAtEnd() const;
  CRVNHLSTransportStreamHandler& streamhandler() { return streamhandler_; }

  // The null packets for a read of `length`: whole 192-byte packets cut down
  // to a multiple of 16 (below 3,072 bytes none).
  static Data nullPacketsForLength(uint64_t length);
  // `count` timestamped null packets, continuity counters 0, 1, ... 15, 0 ...
  static Data dataWithNullPackets(size_t count);

 private:
  explicit CRVNHLSStreamReader(std::weak_ptr<CRVNHLSClientContext> context);

  // On queue_.
  void serveRead(uint64_t length, const ReadCompletion& completion);
  void maybeStartLoadingNextSegment();
  void startLoadingSegment(int64_t sequence);
  void segmentLookedUp(int64_t sequence, std::optional<CRVNHLSPlaylistItem> item,
                       std::optional<CRVNHLSClientError> error);
  void startDownload(const std::string& url, int redirects);
  void downloadEnded(uint64_t generation, HttpStreamResult result);
  void segmentFailed(const std::string& why, bool retry);

  const std::weak_ptr<CRVNHLSClientContext> context_;
  const std::shared_ptr<SerialQueue> queue_;
  CRVNHLSTransportStreamHandler streamhandler_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> doneReadingData_{false};

  // On queue_.
  int64_t nextMediaSequence_ = -1;  // -1 until the first load
  std::optional<CRVNHLSPlaylistItem> currentMediaSegment_;
  TimePoint segmentLoadingStartTime_{};
  double inputBitrate_ = 0;
  uint32_t bytesSent_ = 0;
  bool isBuffering_ = false;
  int failedAttempts_ = 0;
  uint64_t downloadGeneration_ = 0;
  HttpStreamHandle con_;
  // Written by the download's thread, read on queue_ after it ended.
  std::atomic<uint64_t> currentSegmentLength_{0};
};

}  // namespace crvn
