#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaylistMediaItem.h"

namespace crvn {

CRVNPlaylistMediaItem::CRVNPlaylistMediaItem(const CRVNMediaItem& item) : CRVNMediaItem(item) {
  if (auto* source = dynamic_cast<const CRVNPlaylistMediaItem*>(&item)) {
    _prefetched = source->_prefetched;
    _updated = source->_updated;
    _exported = source->_exported;
  }
}

}  // namespace crvn
