#include "corvanetvsdk/streaming/CRVNHLSStreamReader.h"

#include <strings.h>

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

double secondsBetween(TimePoint from, TimePoint to) {
  return std::chrono::duration<double>(to - from).count();
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::shared_ptr<CRVNHLSStreamReader> CRVNHLSStreamReader::initWithContext(
    std::weak_ptr<CRVNHLSClientContext> context) {
  return std::shared_ptr<CRVNHLSStreamReader>(new CRVNHLSStreamReader(std::move(context)));
}

CRVNHLSStreamReader::CRVNHLSStreamReader(std::weak_ptr<CRVNHLSClientContext> context)
    : context_(std::move(context)), queue_(SerialQueue::create("com.corvanetv.hlsclient.reader")) {}

CRVNHLSStreamReader::~CRVNHLSStreamReader() {
  stopped_ = true;
  if (con_) con_.cancel();
  queue_->shutdown();
}

// ---- null packets ----

Data CRVNHLSStreamReader::dataWithNullPackets(size_t count) {
  constexpr size_t kPacket = CRVNHLSTransportStreamHandler::kTimestampedPacketLength;
  Data data(count * kPacket, 0xFF);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* packet = data.data() + i * kPacket;
    std::fill(packet, packet + 4, uint8_t(0));
    packet[4] = 0x47;
    packet[5] = 0x1F;
    packet[6] = 0xFF;
    packet[7] = uint8_t(0x10 | (i % 16));
  }
  return data;
}

Data CRVNHLSStreamReader::nullPacketsForLength(uint64_t length) {
  const uint64_t packets = length / CRVNHLSTransportStreamHandler::kTimestampedPacketLength;
  return dataWithNullPackets(size_t(packets / kNullPacketBatch * kNullPacketBatch));
}

// ---- reading ----

bool CRVNHLSStreamReader::isAtEnd() const { return doneReadingData_ && streamhandler_.dataAvailable() == 0; }

void CRVNHLSStreamReader::readDataOfLength(uint64_t length, ReadCompletion completion) {
  length = std::min(length, kMaxReadBytes);
  std::weak_ptr<CRVNHLSStreamReader> weak = weak_from_this();
  queue_->async([weak, length, completion = std::move(completion)] {
    auto self = weak.lock();
    if (!self || self->stopped_) return;
    if (self->streamhandler_.dataAvailable() < kLowWaterBytes && !self->doneReadingData_) {
      // Paces a television that reads faster than the segments arrive.
      CRVNLog(self.get(), "Sleeping..");
      self->maybeStartLoadingNextSegment();
      self->queue_->after(kLowWaterPause, [weak, length, completion] {
        if (auto reader = weak.lock()) reader->serveRead(length, completion);
      });
      return;
    }
    self->serveRead(length, completion);
  });
}

void CRVNHLSStreamReader::serveRead(uint64_t length, const ReadCompletion& completion) {
  if (stopped_) return;
  const uint64_t held = streamhandler_.dataAvailable();
  const uint64_t n = std::min(length, held);
  if (n > 0) {
    Data data = streamhandler_.readDataWithLength(size_t(n));
    bytesSent_ += uint32_t(data.size());
    completion(std::move(data));
  } else if (doneReadingData_) {
    // The end of a finished stream: the response ends instead of sending
    // zero bytes for ever.
    completion(Data());
  } else {
    CRVNLog(this, format("BUFFER UNDERRUN!!!!: stopped = %d Bufering= %d", int(stopped_.load()),
                         int(isBuffering_)));
    Data nulls = nullPacketsForLength(length);
    bytesSent_ += uint32_t(nulls.size());
    completion(std::move(nulls));
  }
  if (held < kHighWaterBytes) maybeStartLoadingNextSegment();
}

void CRVNHLSStreamReader::prebuffer() {
  std::weak_ptr<CRVNHLSStreamReader> weak = weak_from_this();
  queue_->async([weak] {
    if (auto self = weak.lock()) self->maybeStartLoadingNextSegment();
  });
}

void CRVNHLSStreamReader::resetConnection() { streamhandler_.resetConnection(); }

void CRVNHLSStreamReader::stopReading() {
  if (stopped_.exchange(true)) return;
  std::weak_ptr<CRVNHLSStreamReader> weak = weak_from_this();
  queue_->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    ++self->downloadGeneration_;
    if (self->con_) self->con_.cancel();
    self->con_ = {};
    self->currentMediaSegment_.reset();
    self->streamhandler_.clearData();
  });
}

// ---- segments ----

void CRVNHLSStreamReader::maybeStartLoadingNextSegment() {
  if (stopped_) return;
  auto context = context_.lock();
  if (!context) return;
  if (nextMediaSequence_ < 0) nextMediaSequence_ = context->currentMediaSequence();
  if (streamhandler_.dataAvailable() < kHighWaterBytes) startLoadingSegment(nextMediaSequence_);
}

void CRVNHLSStreamReader::startLoadingSegment(int64_t sequence) {
  if (isBuffering_ || doneReadingData_) return;
  auto context = context_.lock();
  if (!context) return;
  isBuffering_ = true;
  const auto playlist = context->playlist();
  if (playlist && playlist->isEndlist() && !playlist->containsSequenceNumber(sequence)) {
    CRVNLog(this, "Done reading data");
    doneReadingData_ = true;
    isBuffering_ = false;
    return;
  }
  std::weak_ptr<CRVNHLSStreamReader> weak = weak_from_this();
  context->mediaSegmentWithMediaSequence(sequence, [weak, sequence](std::optional<CRVNHLSPlaylistItem> item,
                                                                    std::optional<CRVNHLSClientError> error) {
    auto self = weak.lock();
    if (!self) return;
    self->queue_->async([weak, sequence, item = std::move(item), error = std::move(error)]() mutable {
      if (auto reader = weak.lock()) reader->segmentLookedUp(sequence, std::move(item), std::move(error));
    });
  });
}

void CRVNHLSStreamReader::segmentLookedUp(int64_t sequence, std::optional<CRVNHLSPlaylistItem> item,
                                          std::optional<CRVNHLSClientError> error) {
  if (stopped_) return;
  if (error || !item) {
    isBuffering_ = false;
    if (!error) {
      CRVNLog(this, "Error: didn't receive the requested playlist item, but no error was given!");
      return;
    }
    CRVNLog(this, format("Couldn't get the next segment URL! code = %ld", long(error->code)));
    auto context = context_.lock();
    if (error->code == CRVNHLSClientError::kAfterEndList) {
      CRVNLog(this, "Done reading data");
      doneReadingData_ = true;
    } else if (error->code == CRVNHLSClientError::kBeforeLiveWindow && context) {
      // The live window moved past us: go on from its first segment.
      nextMediaSequence_ = std::max(context->currentMediaSequence(), sequence + 1);
      CRVNLog(this, format("Continuing with segment %lld", static_cast<long long>(nextMediaSequence_)));
      maybeStartLoadingNextSegment();
    }
    return;
  }
  currentMediaSegment_ = std::move(item);
  segmentLoadingStartTime_ = currentClock()->now();
  currentSegmentLength_ = 0;
  CRVNLog(this, format("Started loading segment (sequence number=%lu URL=%s)",
                       static_cast<unsigned long>(sequence), currentMediaSegment_->URL().c_str()));
  startDownload(currentMediaSegment_->URL(), 0);
}

void CRVNHLSStreamReader::startDownload(const std::string& url, int redirects) {
  const uint64_t generation = ++downloadGeneration_;
  std::weak_ptr<CRVNHLSStreamReader> weak = weak_from_this();
  HttpStreamRequest stream;
  stream.request.url = url;
  stream.request.connectTimeout = kSegmentConnectTimeout;
  stream.request.timeout = kSegmentTimeout;
  auto redirect = std::make_shared<std::optional<std::string>>();
  stream.onHeaders = [redirect](int status, const std::vector<std::pair<std::string, std::string>>& headers) {
    if (status < 200 || status >= 300) {
      for (const auto& [name, value] : headers)
        if (isRedirect(status) && strcasecmp(name.c_str(), "Location") == 0) *redirect = value;
      return false;
    }
    return true;
  };
  // The bytes go to the handler as they arrive; a segment over the cap ends.
  stream.onBody = [weak](std::string_view bytes) {
    auto self = weak.lock();
    if (!self || self->stopped_) return false;
    const uint64_t total = self->currentSegmentLength_ += bytes.size();
    if (total > CRVNHLSClientContext::kMaxSegmentBytes) return false;
    self->streamhandler_.writeData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
  };
  stream.onComplete = [weak, generation, redirect, redirects](HttpStreamResult result) {
    auto self = weak.lock();
    if (!self) return;
    self->queue_->async([weak, generation, redirect, redirects, result = std::move(result)]() mutable {
      auto reader = weak.lock();
      if (!reader || generation != reader->downloadGeneration_ || reader->stopped_) return;
      if (*redirect && redirects < kMaxRedirects &&
          (redirect->value().rfind("http://", 0) == 0 || redirect->value().rfind("https://", 0) == 0)) {
        reader->startDownload(redirect->value(), redirects + 1);
        return;
      }
      reader->downloadEnded(generation, std::move(result));
    });
  };
  con_ = HttpClient::stream(std::move(stream));
}

void CRVNHLSStreamReader::downloadEnded(uint64_t, HttpStreamResult result) {
  con_ = {};
  const uint64_t length = currentSegmentLength_;
  if (length > CRVNHLSClientContext::kMaxSegmentBytes)
    return segmentFailed(
        format("the segment is larger than %zu bytes", CRVNHLSClientContext::kMaxSegmentBytes), false);
  if (!result.transportOk() || result.stopped || result.status < 200 || result.status >= 300)
    return segmentFailed(result.error.empty() ? format("HTTP status %d", result.status) : result.error, true);

  const double elapsed = secondsBetween(segmentLoadingStartTime_, currentClock()->now());
  const double duration = currentMediaSegment_ ? currentMediaSegment_->duration() : 0;
  if (duration > 0) inputBitrate_ = double(length) / duration;
  CRVNLog(this,
          format("Finished loading segment (sequence number = %d) in %.2f seconds (%.2f KB/s). \n"
                 "Segment duration: %.2f seconds, size: %lld, bitrate: %.2f bytes/s",
                 int(nextMediaSequence_), elapsed, elapsed > 0 ? double(length) / (1024 * elapsed) : 0.0,
                 duration, static_cast<long long>(length), inputBitrate_ / 1024));
  if (elapsed > duration) CRVNLog(this, "WARNING: transfer rate too low! Buffer underruns may occur!");
  ++nextMediaSequence_;
  failedAttempts_ = 0;
  isBuffering_ = false;
  currentMediaSegment_.reset();
  maybeStartLoadingNextSegment();
}

void CRVNHLSStreamReader::segmentFailed(const std::string& why, bool retry) {
  CRVNLog(this, format("WARNING: Loading segment %lld failed (%s)",
                       static_cast<long long>(nextMediaSequence_), why.c_str()));
  currentMediaSegment_.reset();
  isBuffering_ = false;
  // The same segment is tried again at the next read, a few times; then the
  // stream goes on without it.
  if (!retry || ++failedAttempts_ >= kMaxSegmentAttempts) {
    CRVNLog(this, format("Skipping segment %lld", static_cast<long long>(nextMediaSequence_)));
    ++nextMediaSequence_;
    failedAttempts_ = 0;
  }
}

}  // namespace crvn
