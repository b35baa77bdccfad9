#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/streaming/CRVNHLSStreamDataContainer.h"
#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

// The in-memory store of the newest live screen segments, served as a live
// HLS playlist ("/corvane_streaming") and its segments ("/thinstream/<key>").
// Once started, a pulling loop on a queue of its own asks the host delegate
// for one segment after another until it is stopped.
class CRVNHLSHandler {
 public:
  static constexpr const char* kClassName = "CRVNHLSHandler";
  // The segments kept after a placement; the one that reaches kMaxSegments + 1
  // drops the oldest.
  static constexpr size_t kMaxSegments = 29;

  static std::shared_ptr<CRVNHLSHandler> defaultHLSHandler();
  // Without a queue the store makes a serial queue of its own on first start.
  explicit CRVNHLSHandler(std::shared_ptr<DispatchQueue> serialDispatchQueue = nullptr);

  void startScreenGrabbing();
  // The loop ends after its current segment, then drops the segments.
  void stopScreenGrabbing();

  float durationForThinStream(uint64_t index) const;
  std::shared_ptr<CRVNHLSStreamDataContainer> readStream(double duration);
  void placeStreamData(std::shared_ptr<CRVNHLSStreamDataContainer> segment);
  void readNextSegmentForHLS();
  void cleanup();

  std::vector<std::string> getKeysForDataSegments();
  // One dictionary per segment, oldest first: "Key" and "Duration".
  Array getKeysAndDurationForDataSegments();
  std::optional<Data> streamElementWithKey(const std::string& key);
  // 0 when no segment has that key.
  float durationForElementWithKey(const std::string& key);
  void deleteElemenWithKey(const std::string& key);
  // Ends the initial phase (half-second segments), telling the host delegate once.
  void initialClear();
  int64_t playlistsequencnumber() const { return playlistSequencNumber_.load(); }
  bool initialManifest() const { return initialManifest_.load(); }
  // The queue of the pulling loop; none before the first start.
  std::shared_ptr<DispatchQueue> serialDispatchQueue();

  // The live playlist text; segment URLs are baseURL + "/thinstream/<key>".
  // The first request whose newest segment is shorter than a second ends the
  // initial phase.
  std::string livePlaylist(const std::string& baseURL);

 private:
  using Segment = std::shared_ptr<CRVNHLSStreamDataContainer>;

  std::shared_ptr<DispatchQueue> serialDispatchQueue_;
  // Guards the segments, placement and clean-up alike.
  std::mutex mutex_;
  std::optional<std::vector<Segment>> dataSegmentArray_;  // none until started and after clean-up
  std::atomic<int64_t> playlistSequencNumber_{0};
  std::atomic<bool> shouldContinueDataGrabbingForHLS_{false};
  std::atomic<bool> initialManifest_{true};
};

}  // namespace crvn
