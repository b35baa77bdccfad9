#include <fstream>

#include "corvanetvsdk/facade/CRVNMoviePlayerObserver.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"

using namespace crvn;
using namespace crvn::test;
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

namespace {

class MoviePlayerObserverTest : public FacadeTest {
 protected:
  static CRVNMoviePlayerObserver& observer() { return CRVNMoviePlayerObserver::sharedInstance(); }
  std::shared_ptr<CRVNMediaItem> onlyItem() {
    loop.runUntilIdle();
    if (recorder.playlists.size() != 1 || !recorder.playlists[0] || recorder.playlists[0]->count() != 1)
      return nullptr;
    return recorder.playlists[0]->itemAtIndex(0);
  }
  PlaylistRecorder recorder;
};

}  // namespace

TEST_F(MoviePlayerObserverTest, ALocalFileIsServedFromItsFolderUnderItsOwnName) {
  start();
  ASSERT_TRUE(observer().transferPlaybackToCurrentRenderer("file:///home/me/Movies/clip.mp4", 0, 12.7,
                                                           "/home/me/Movies", nullptr));
  EXPECT_EQ(calls(), Calls{"HTTP server setDocumentRoot /home/me/Movies"});
  auto item = onlyItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->uri(), "http://10.77.0.1:8080/clip.mp4");
  EXPECT_EQ(item->filename(), "clip.mp4");
  EXPECT_EQ(item->mediaType(), CRVNMediaType::Video);
  EXPECT_EQ(item->mainResource()->duration(), 12);
}

TEST_F(MoviePlayerObserverTest, PlaylistItemsAreNamedByTheirURL) {
  struct Case {
    std::string url;
    std::string filename;
    CRVNMediaType type;
  };
  const Case cases[] = {
      {"mirror://RizEvuzed", "dummy.ts", CRVNMediaType::Video},
      {"mirror://RizEvuzed?noHWEncoder=true", "dummy.ts", CRVNMediaType::Video},
      {"http://10.0.0.2/pics/holiday.jpg", "plaatje.jpg", CRVNMediaType::Photo},
      {"http://10.0.0.2/media/song.mp3?x=1", "song.mp3", CRVNMediaType::Video},
      {"http://10.0.0.2/live/", "dummy.ts", CRVNMediaType::Video},
  };
  for (const Case& c : cases) {
    auto playlist = CRVNMoviePlayerObserver::mediaPlayListWithURL(c.url, 7.5, 12.7, "CorvaneTV", nullptr);
    ASSERT_EQ(playlist->count(), 1) << c.url;
    auto item = playlist->itemAtIndex(0);
    EXPECT_EQ(item->filename(), c.filename) << c.url;
    EXPECT_EQ(item->mediaType(), c.type) << c.url;
    EXPECT_EQ(item->objectID(), c.url);
    EXPECT_EQ(playlist->currentTrackPosition(), 7.5);
    EXPECT_TRUE(playlist->seekAtStart());
  }
}

TEST_F(MoviePlayerObserverTest, AFileWithoutAURLOnTheServerIsNotPlayed) {
  start();
  EXPECT_FALSE(
      observer().transferPlaybackToCurrentRenderer("file:///etc/passwd", 0, 0, "/home/me/Movies", nullptr));
  loop.runUntilIdle();
  EXPECT_TRUE(recorder.playlists.empty());
}

TEST_F(MoviePlayerObserverTest, StandaloneHandsTheKeptPlaylistOverAgain) {
  start();
  ASSERT_TRUE(observer().transferPlaybackToCurrentRenderer("mirror://RizEvuzed", 0, 0, "/", nullptr));
  loop.runUntilIdle();  // the bus coalesces posts of one name that wait together
  observer().setStandalone(true);
  ASSERT_TRUE(observer().transferPlaybackToCurrentRenderer("http://10.0.0.2/other.mp4", 0, 0, "/", nullptr));
  loop.runUntilIdle();
  ASSERT_EQ(recorder.playlists.size(), 2u);
  EXPECT_EQ(recorder.playlists[1], recorder.playlists[0]);
}

TEST_F(MoviePlayerObserverTest, TheReloadFlagLastsFifteenSecondsUnlessTheSelectionIsCancelled) {
  start();
  observer().willReloadWebViewAutomatically();
  loop.advance(14900ms);
  EXPECT_TRUE(observer().isReloadingWebViewAutomatically());
  loop.advance(100ms);
  EXPECT_FALSE(observer().isReloadingWebViewAutomatically());

  observer().willReloadWebViewAutomatically();
  observer().corvaneTVDidCancelDeviceSelection();
  EXPECT_FALSE(observer().isReloadingWebViewAutomatically());
  loop.advance(20s);
  EXPECT_FALSE(observer().isReloadingWebViewAutomatically());
}
