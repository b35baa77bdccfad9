#pragma once

#include <string_view>

namespace crvn {

// Whether a play request is of an HLS playlist: the path of its URL ends in
// ".m3u8", in any case. Never a word elsewhere in the URL, since a file plays
// whatever its name or folder ("m3u8-guide.mp4", "playlists.m3u8/a.mp4").
class CRVNHLSPlaylistURL {
 public:
  static bool isPlaylist(std::string_view url);
};

}  // namespace crvn
