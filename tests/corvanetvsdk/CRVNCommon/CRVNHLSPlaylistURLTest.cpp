#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNCommon/CRVNHLSPlaylistURL.h"

namespace crvn {
namespace {

// A playlist is told by the end of its URL's path, never by a word in a
// file's name, folder or query.
TEST(CRVNHLSPlaylistURL, APlaylistIsToldByItsPathsEndNeverByAWordInIt) {
  const struct {
    const char* url;
    bool playlist;
  } cases[] = {
      {"http://10.0.0.5:8080/live/index.m3u8", true},
      {"http://10.0.0.5:8080/live/INDEX.M3U8?token=0123#start", true},
      {"https://example.com/master.m3u8#t=10", true},
      {"http://10.0.0.5:8080/m3u8-guide.mp4?token=0123", false},
      {"http://10.0.0.5:8080/playlists.m3u8/holiday.mp4?token=0123", false},
      {"http://10.0.0.5:8080/holiday.mp4?token=0123&from=index.m3u8", false},
      {"http://10.0.0.5:8080/holiday.m3u8.mp4", false},
      {".m3u8", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CRVNHLSPlaylistURL::isPlaylist(c.url), c.playlist) << c.url;
}

}  // namespace
}  // namespace crvn
