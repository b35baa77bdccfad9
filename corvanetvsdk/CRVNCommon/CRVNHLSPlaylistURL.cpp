#include "corvanetvsdk/CRVNCommon/CRVNHLSPlaylistURL.h"

#include <strings.h>

namespace crvn {

bool CRVNHLSPlaylistURL::isPlaylist(std::string_view url) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  constexpr std::string_view kSuffix = ".m3u8";
  return path.size() > kSuffix.size() &&
         strncasecmp(path.data() + path.size() - kSuffix.size(), kSuffix.data(), kSuffix.size()) == 0;
}

}  // namespace crvn
