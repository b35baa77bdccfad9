#pragma once

#include <memory>

namespace crvn {

class CRVNMediaItem;

// Receives the items a playlist has prepared (the device's renderer).
class CRVNMediaPlaylistDelegate {
 public:
  virtual ~CRVNMediaPlaylistDelegate() = default;
  // Called on the thread that asked for the preparation; `item` may be null
  // when `ok` is false.
  virtual void playlistItemReady(const std::shared_ptr<CRVNMediaItem>& item, bool ok) = 0;
};

}  // namespace crvn
