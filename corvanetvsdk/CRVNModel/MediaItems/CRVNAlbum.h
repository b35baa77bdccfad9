#pragma once

#include <cstdint>

namespace crvn {

// Operations over photo albums: any album type with `getPhotosCount()`
// (an unsigned 32-bit count) and `getPhotoAtIndex(index)`.
class CRVNAlbum {
 public:
  // Calls block(photo, index) for each photo; the count is read again before
  // every step, so an album that shrinks meanwhile ends the walk early.
  template <class Album, class Block>
  static void enumerateAllPhotosInAlbum(Album& album, Block&& block) {
    for (uint32_t index = 0; index < uint32_t(album.getPhotosCount()); ++index) {
      block(album.getPhotoAtIndex(index), index);
    }
  }

  // Walks the album without touching its photos; neither the kept photo nor
  // the block is used.
  template <class Album, class Photo, class Block>
  static void releaseAllFullImagesInAlbum(Album& album, const Photo& /*exceptPhoto*/, Block&& /*block*/) {
    enumerateAllPhotosInAlbum(album, [](auto&&, uint32_t) {});
  }
};

}  // namespace crvn
