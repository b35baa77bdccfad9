#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaybackOptions.h"

#include <utility>

namespace crvn {

CRVNPlaybackOptions::CRVNPlaybackOptions(bool disableProxy, bool disableRedirectFollower, bool forceNativeHLS,
                                         std::optional<std::string> forceContentType,
                                         std::optional<std::string> forcedDLNAFlags)
    : _disableProxy(disableProxy),
      _disableRedirectFollower(disableRedirectFollower),
      _forceNativeHLS(forceNativeHLS),
      _forcedContentType(std::move(forceContentType)),
      _forcedDLNAFlags(std::move(forcedDLNAFlags)) {}

std::shared_ptr<const CRVNPlaybackOptions> CRVNPlaybackOptions::defaultOptions() {
  return std::make_shared<const CRVNPlaybackOptions>(false, false, false, std::nullopt, std::nullopt);
}

}  // namespace crvn
