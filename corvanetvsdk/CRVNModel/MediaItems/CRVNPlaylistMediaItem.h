#pragma once

#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"

namespace crvn {

// The copy of a media item that a playlist holds, with three flags of its own.
class CRVNPlaylistMediaItem : public CRVNMediaItem {
 public:
  static constexpr const char* kClassName = "CRVNPlaylistMediaItem";

  // The item copy; the flags come from the source when it is a playlist item.
  explicit CRVNPlaylistMediaItem(const CRVNMediaItem& item);

  bool prefetched() const { return _prefetched; }
  void setPrefetched(bool prefetched) { _prefetched = prefetched; }
  bool updated() const { return _updated; }
  void setUpdated(bool updated) { _updated = updated; }
  bool exported() const { return _exported; }
  void setExported(bool exported) { _exported = exported; }

 private:
  bool _prefetched = false;
  bool _updated = false;
  bool _exported = false;
};

}  // namespace crvn
