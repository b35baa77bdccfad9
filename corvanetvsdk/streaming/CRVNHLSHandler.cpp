#include "corvanetvsdk/streaming/CRVNHLSHandler.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"

namespace crvn {

std::shared_ptr<CRVNHLSHandler> CRVNHLSHandler::defaultHLSHandler() {
  static const auto handler = std::make_shared<CRVNHLSHandler>();
  return handler;
}

CRVNHLSHandler::CRVNHLSHandler(std::shared_ptr<DispatchQueue> serialDispatchQueue)
    : serialDispatchQueue_(std::move(serialDispatchQueue)) {}

void CRVNHLSHandler::startScreenGrabbing() {
  std::shared_ptr<DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    dataSegmentArray_.emplace();
    playlistSequencNumber_ = 0;
    shouldContinueDataGrabbingForHLS_ = true;
    if (!serialDispatchQueue_) serialDispatchQueue_ = SerialQueue::create("corvanetv.hls.segments");
    queue = serialDispatchQueue_;
  }
  queue->async([this] { readNextSegmentForHLS(); });
}

std::shared_ptr<DispatchQueue> CRVNHLSHandler::serialDispatchQueue() {
  std::lock_guard lock(mutex_);
  return serialDispatchQueue_;
}

void CRVNHLSHandler::stopScreenGrabbing() { shouldContinueDataGrabbingForHLS_ = false; }

float CRVNHLSHandler::durationForThinStream(uint64_t /*index*/) const { return initialManifest_ ? 0.5f : 1.0f; }

std::shared_ptr<CRVNHLSStreamDataContainer> CRVNHLSHandler::readStream(double duration) {
  Data data;
  if (CorvaneTVDelegate* delegate = CRVNStreamHost::current()->delegate())
    data = delegate->readDataSegmentOfDuration(duration);
  return std::make_shared<CRVNHLSStreamDataContainer>(std::move(data), duration, initialManifest_.load());
}

void CRVNHLSHandler::placeStreamData(std::shared_ptr<CRVNHLSStreamDataContainer> segment) {
  std::lock_guard lock(mutex_);
  if (!dataSegmentArray_ || !segment) return;
  // Initial-phase segments count against the same window: a client that never
  // asks for the playlist must not let the store grow without end.
  dataSegmentArray_->push_back(std::move(segment));
  while (dataSegmentArray_->size() > kMaxSegments) {
    ++playlistSequencNumber_;
    dataSegmentArray_->erase(dataSegmentArray_->begin());
  }
}

void CRVNHLSHandler::readNextSegmentForHLS() {
  while (shouldContinueDataGrabbingForHLS_) placeStreamData(readStream(durationForThinStream(0)));
  cleanup();
}

void CRVNHLSHandler::cleanup() {
  std::lock_guard lock(mutex_);
  // A start that came after the stop owns the segments now.
  if (!shouldContinueDataGrabbingForHLS_) dataSegmentArray_.reset();
}

std::vector<std::string> CRVNHLSHandler::getKeysForDataSegments() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  if (dataSegmentArray_)
    for (const auto& segment : *dataSegmentArray_) keys.push_back(segment->key());
  return keys;
}

Array CRVNHLSHandler::getKeysAndDurationForDataSegments() {
  std::lock_guard lock(mutex_);
  Array entries;
  if (dataSegmentArray_)
    for (const auto& segment : *dataSegmentArray_)
      entries.emplace_back(Dict{{"Key", segment->key()}, {"Duration", segment->duration()}});
  return entries;
}

std::optional<Data> CRVNHLSHandler::streamElementWithKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!dataSegmentArray_) return std::nullopt;
  for (const auto& segment : *dataSegmentArray_)
    if (segment->key() == key) return segment->theData();
  return std::nullopt;
}

float CRVNHLSHandler::durationForElementWithKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (dataSegmentArray_)
    for (const auto& segment : *dataSegmentArray_)
      if (segment->key() == key) return float(segment->duration());
  return 0;
}

void CRVNHLSHandler::deleteElemenWithKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!dataSegmentArray_) return;
  std::erase_if(*dataSegmentArray_, [&](const Segment& segment) { return segment->key() == key; });
}

void CRVNHLSHandler::initialClear() {
  if (!initialManifest_.exchange(false)) return;
  if (CorvaneTVDelegate* delegate = CRVNStreamHost::current()->delegate()) delegate->HLSInitialClear();
}

std::string CRVNHLSHandler::livePlaylist(const std::string& baseURL) {
  CRVNLog(this, "Chromecast: Received playlist request");
  std::vector<Segment> segments;
  int64_t sequence = 0;
  {
    std::lock_guard lock(mutex_);
    if (dataSegmentArray_) segments = *dataSegmentArray_;
    sequence = playlistSequencNumber_;
  }
  if (segments.empty()) return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:0\n#EXT-X-ENDLIST";
  if (segments.back()->duration() < 1.0) initialClear();

  std::string base = baseURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string text = format("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:%lld",
                            (long long)sequence);
  for (const auto& segment : segments)
    text += format("\n#EXTINF:%.02f,\n", segment->duration()) + base + "/thinstream/" + segment->key();
  CRVNLog(this, "Chromecast: Playlist returned");
  return text;
}

}  // namespace crvn
