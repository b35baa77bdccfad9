#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanetvsdk/streaming/CRVNHLSPlaylistItem.h"
#include "platform/values/Value.h"

namespace crvn {

// One parsed HLS playlist (master or media): its tags, its entries with
// absolute URLs, and its text with every entry written as its absolute URL.
// Parsing never fails: a playlist whose first line is not "#EXTM3U", or that
// hits a malformed tag, is cut short there and is not valid. Input is capped.
class CRVNHLSPlaylist {
 public:
  static constexpr const char* kClassName = "CRVNHLSPlaylist";
  static constexpr size_t kMaxPlaylistBytes = 4 * 1024 * 1024;
  static constexpr size_t kMaxItems = 50000;
  static constexpr unsigned kTypeNone = 0;
  static constexpr unsigned kTypeEvent = 1;
  static constexpr unsigned kTypeVOD = 2;

  // `url` is where the text came from (relative entries resolve against it);
  // none for text given directly.
  CRVNHLSPlaylist(std::optional<std::string> url, const Data& data);

  const std::optional<std::string>& URL() const { return url_; }
  const std::vector<CRVNHLSPlaylistItem>& items() const { return items_; }
  int64_t protocolVersion() const { return protocolVersion_; }
  int64_t mediaSequence() const { return mediaSequence_; }
  int64_t targetDuration() const { return targetDuration_; }
  unsigned type() const { return type_; }
  double totalDuration() const { return totalDuration_; }
  bool isValid() const { return valid_; }
  bool isEndlist() const { return endlist_; }
  const std::string& stringRepresentation() const { return stringRepresentation_; }

  // At least one entry, and the first is a media segment.
  bool isStreamPlaylist() const;
  // Same media sequence number, item count and URL.
  bool isEqualToPlaylist(const CRVNHLSPlaylist& other) const;
  bool containsSequenceNumber(int64_t n) const;
  const CRVNHLSPlaylistItem* mediaSegmentWithSequenceNumber(int64_t n) const;
  std::optional<std::string> mediaSegmentURLWithSequenceNumber(int64_t n) const;
  // The text served to renderers that play HLS themselves: the master-playlist
  // filter's text when it holds a URL, else the text form as it is.
  std::string filteredString() const;
  std::string description() const;

 private:
  void parseData(std::string_view text);
  void parseTag(std::string_view name);
  void parseTag(std::string_view name, std::string_view value, CRVNHLSPlaylistItem::Attributes& attributes);
  void addItem(std::string_view line, CRVNHLSPlaylistItem::Attributes& attributes, double& durationSum);
  std::optional<std::string> resolve(std::string_view reference) const;

  std::optional<std::string> url_;
  std::vector<CRVNHLSPlaylistItem> items_;
  int64_t protocolVersion_ = 0;
  int64_t mediaSequence_ = 0;
  int64_t targetDuration_ = 0;
  unsigned type_ = kTypeNone;
  double totalDuration_ = 0;
  bool valid_ = false;
  bool endlist_ = false;
  // Entries dropped at discontinuities; they keep their numbers, so the kept
  // entries keep theirs across reloads.
  int64_t discardedItems_ = 0;
  std::string stringRepresentation_;
};

}  // namespace crvn
