#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace crvn {

// One entry of an HLS playlist: a media segment or a variant playlist, with
// its absolute URL.
class CRVNHLSPlaylistItem {
 public:
  static constexpr const char* kClassName = "CRVNHLSPlaylistItem";
  static constexpr unsigned kMediaSegment = 0;
  static constexpr unsigned kVariantPlaylist = 1;

  // The attributes collected while the playlist was read; absent ones read as 0.
  struct Attributes {
    std::optional<float> duration;
    std::optional<unsigned> itemType;
    std::optional<int64_t> bandwidth;
  };

  CRVNHLSPlaylistItem(std::string url, const Attributes& attributes);

  const std::string& URL() const { return url_; }
  unsigned itemType() const { return itemType_; }
  double duration() const { return duration_; }
  int64_t bandwidth() const { return bandwidth_; }
  std::string description() const;

 private:
  unsigned itemType_;
  double duration_;
  int64_t bandwidth_;
  std::string url_;
};

}  // namespace crvn
