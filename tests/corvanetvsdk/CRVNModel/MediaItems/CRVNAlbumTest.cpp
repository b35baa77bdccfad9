#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/MediaItems/CRVNAlbum.h"

using namespace crvn;

namespace {

struct Album {
  uint32_t getPhotosCount() const { return uint32_t(photos.size()); }
  std::string getPhotoAtIndex(uint32_t index) const { return photos[index]; }
  std::vector<std::string> photos;
};

}  // namespace

TEST(CRVNAlbumTest, EnumerationReadsTheCountBeforeEveryStep) {
  Album album{{"a", "b", "c"}};
  std::vector<std::pair<std::string, uint32_t>> seen;
  CRVNAlbum::enumerateAllPhotosInAlbum(album, [&](const std::string& photo, uint32_t index) {
    seen.emplace_back(photo, index);
    if (index == 0) album.photos.pop_back();  // the album shrinks meanwhile
  });
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint32_t>>{{"a", 0}, {"b", 1}}));

  int calls = 0;
  CRVNAlbum::releaseAllFullImagesInAlbum(album, std::string("a"), [&](const std::string&, uint32_t) { ++calls; });
  EXPECT_EQ(calls, 0);
}
