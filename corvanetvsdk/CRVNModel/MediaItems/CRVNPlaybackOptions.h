#pragma once

#include <memory>
#include <optional>
#include <string>

namespace crvn {

// Per-playback switches that travel with an item or a playlist to the
// renderer engine and the Cast sender. Immutable, so it may be shared freely
// between items, playlists and threads.
class CRVNPlaybackOptions {
 public:
  CRVNPlaybackOptions(bool disableProxy, bool disableRedirectFollower, bool forceNativeHLS,
                      std::optional<std::string> forceContentType, std::optional<std::string> forcedDLNAFlags);

  // Every switch off, no forced texts.
  static std::shared_ptr<const CRVNPlaybackOptions> defaultOptions();

  bool disableProxy() const { return _disableProxy; }
  bool disableRedirectFollower() const { return _disableRedirectFollower; }
  bool forceNativeHLS() const { return _forceNativeHLS; }
  const std::optional<std::string>& forcedContentType() const { return _forcedContentType; }
  const std::optional<std::string>& forcedDLNAFlags() const { return _forcedDLNAFlags; }

 private:
  const bool _disableProxy;
  const bool _disableRedirectFollower;
  const bool _forceNativeHLS;
  const std::optional<std::string> _forcedContentType;
  const std::optional<std::string> _forcedDLNAFlags;
};

}  // namespace crvn
