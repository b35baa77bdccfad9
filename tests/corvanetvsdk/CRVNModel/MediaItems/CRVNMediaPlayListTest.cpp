#include <gtest/gtest.h>

#include <algorithm>

#include "corvanetvsdk/CRVNModel/CRVNPlayerDevice.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaPlayList.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaylistMediaItem.h"

using namespace crvn;

namespace {

class FakeDevice : public CRVNPlayerDevice {
 public:
  explicit FakeDevice(CRVNPlayerDeviceType type) : type(type) {}
  std::optional<std::string> name() const override { return "TV"; }
  std::optional<std::string> uuid() const override { return "uuid"; }
  CRVNCodecArray supportedCodecs() const override { return {}; }
  std::optional<std::vector<std::string>> supportedContainers() const override { return std::nullopt; }
  std::optional<std::vector<std::string>> supportedProtocols() const override { return std::nullopt; }
  CRVNPlayerDeviceType deviceType() const override { return type; }
  Value protocolInfo() const override { return {}; }
  CRVNPlayerDeviceType type;
};

struct Recorder : CRVNMediaPlaylistDelegate {
  void playlistItemReady(const std::shared_ptr<CRVNMediaItem>& item, bool ok) override {
    calls.emplace_back(item, ok);
  }
  std::vector<std::pair<std::shared_ptr<CRVNMediaItem>, bool>> calls;
};

std::shared_ptr<CRVNMediaItem> media(const std::string& id, CRVNMediaType type = CRVNMediaType::Video,
                                     bool withResource = true) {
  auto item = std::make_shared<CRVNMediaItem>();
  item->setObjectID(id);
  item->setTitle(id);
  item->setMediaType(type);
  if (withResource) item->setUri("http://host/" + id);
  return item;
}

std::shared_ptr<CRVNMediaItemList> listOf(std::vector<std::shared_ptr<CRVNMediaItem>> items, int64_t current) {
  auto list = std::make_shared<CRVNMediaItemList>();
  for (auto& i : items) list->addItem(i);
  list->setCurrentMediaIndex(current);
  return list;
}

std::string currentID(const CRVNMediaPlayList& playlist) {
  return playlist.currentMediaItem() ? playlist.currentMediaItem()->objectID().value_or("") : "<none>";
}

// A playlist of video items a, b, c, ... with the given current index, its delegate recorded.
struct Fixture {
  explicit Fixture(std::vector<std::string> ids, int64_t current = 0) {
    playlist = std::make_shared<CRVNMediaPlayList>(CRVNPlaylistType::Video, 1, recorder);
    std::vector<std::shared_ptr<CRVNMediaItem>> items;
    for (auto& id : ids) items.push_back(media(id));
    playlist->setMediaPlaylist(listOf(items, current));
  }
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<CRVNMediaPlayList> playlist;
};

}  // namespace

TEST(CRVNMediaPlayListTest, InitializersSetTheirDefaults) {
  CRVNMediaPlayList plain;
  EXPECT_EQ(plain.currentMediaIndex(), 0);
  EXPECT_EQ(int32_t(plain.autoplay()), 0);
  EXPECT_TRUE(plain.playList().empty());

  auto renderer = std::make_shared<FakeDevice>(CRVNPlayerDeviceType::Renderer);
  CRVNMediaPlayList onRenderer(CRVNPlaylistType::Audio, renderer, {});
  CRVNMediaPlayList onLocal(CRVNPlaylistType::Audio, std::make_shared<FakeDevice>(CRVNPlayerDeviceType::Local), {});
  CRVNMediaPlayList byNumber(CRVNPlaylistType::Photo, 7, {});
  for (CRVNMediaPlayList* p : {&onRenderer, &onLocal, &byNumber}) {
    EXPECT_EQ(p->autoplay(), CRVNAutoplayMode::NextItem);
    EXPECT_EQ(p->youTubeQuality(), 1);
    EXPECT_TRUE(p->showLoadingViews());
    EXPECT_FALSE(p->seekAtStart());
    EXPECT_EQ(p->playbackOptions(), nullptr);
  }
  EXPECT_EQ(onRenderer.playOnDevice(), 1);
  EXPECT_EQ(onRenderer.playerDevice(), renderer);
  EXPECT_EQ(onLocal.playOnDevice(), 0);
  EXPECT_EQ(onLocal.playerDeviceType(), 1);
  EXPECT_EQ(onRenderer.playerDeviceType(), 2);
  EXPECT_EQ(byNumber.playerDeviceType(), 3);
  EXPECT_EQ(byNumber.filterFor(), 3);
}

TEST(CRVNMediaPlayListTest, FillingTakesCopiesOfTheItemsOfItsType) {
  struct Case {
    const char* name;
    CRVNPlaylistType type;
    std::vector<std::shared_ptr<CRVNMediaItem>> items;
    int64_t current;
    std::vector<std::string> expected;
    int64_t expectedIndex;
    std::string expectedCurrent;
  } cases[] = {
      {"three videos", CRVNPlaylistType::Video, {media("a"), media("b"), media("c")}, 1, {"a", "b", "c"}, 1, "b"},
      {"audio of mixed", CRVNPlaylistType::Audio,
       {media("v1"), media("s", CRVNMediaType::AudioStream), media("v2")}, 1, {"s"}, 0, "s"},
      {"no resources", CRVNPlaylistType::All, {media("bare", CRVNMediaType::Video, false)}, 0, {}, -1, "<none>"},
      {"current skipped", CRVNPlaylistType::Photo,
       {media("p1", CRVNMediaType::Photo), media("v"), media("p2", CRVNMediaType::Photo)}, 1, {"p1", "p2"}, 0, "p1"},
  };
  for (auto& c : cases) {
    CRVNMediaPlayList playlist(c.type, 1, {});
    auto list = listOf(c.items, c.current);
    list->setFilterBy(2);
    testing::internal::CaptureStderr();
    playlist.setMediaPlaylist(list);
    std::string log = testing::internal::GetCapturedStderr();
    std::vector<std::string> ids;
    for (const auto& i : playlist.mediaItemList()) {
      EXPECT_TRUE(std::dynamic_pointer_cast<CRVNPlaylistMediaItem>(i)) << c.name;
      EXPECT_TRUE(std::none_of(c.items.begin(), c.items.end(), [&](auto& s) { return s == i; })) << c.name;
      ids.push_back(*i->objectID());
    }
    EXPECT_EQ(ids, c.expected) << c.name;
    EXPECT_EQ(playlist.currentMediaIndex(), c.expectedIndex) << c.name;
    EXPECT_EQ(currentID(playlist), c.expectedCurrent) << c.name;
    EXPECT_EQ(playlist.filterBy(), 2) << c.name;
    EXPECT_EQ(playlist.originalList(), list->mediaItemList()) << c.name;
    std::vector<int64_t> order(c.expected.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int64_t(i);
    EXPECT_EQ(playlist.playList(), order) << c.name;
    EXPECT_NE(log.find(std::string("new playlist contains ") + std::to_string(c.expected.size()) + " objects"),
              std::string::npos)
        << c.name;
    if (c.expected.empty()) {
      EXPECT_NE(log.find("MediaPlaylist:setPlayListShuffle: _currentMediaIndex NOT SET (-1)!"), std::string::npos);
    }
  }
}

TEST(CRVNMediaPlayListTest, NilOrEmptyListChangesNothing) {
  Fixture f({"a", "b"}, 1);
  f.playlist->setMediaPlaylist(nullptr);
  f.playlist->setMediaPlaylist(std::make_shared<CRVNMediaItemList>());
  EXPECT_EQ(f.playlist->count(), 2);
  EXPECT_EQ(currentID(*f.playlist), "b");
}

TEST(CRVNMediaPlayListTest, NextAndPreviousWrapAroundThePlayOrder) {
  Fixture f({"a", "b", "c"}, 2);
  EXPECT_EQ(f.playlist->nextMediaIndex(), 0);
  f.playlist->setCurrentTrackPosition(42);
  f.playlist->setNext();
  EXPECT_EQ(f.playlist->currentTrackPosition(), 0);
  EXPECT_EQ(currentID(*f.playlist), "a");
  EXPECT_EQ(f.playlist->previousMediaIndex(), 2);
  EXPECT_EQ(f.playlist->previousMediaItem()->objectID(), "c");
  EXPECT_EQ(f.playlist->nextMediaItem()->objectID(), "b");
  f.playlist->setPrevious();
  EXPECT_EQ(currentID(*f.playlist), "c");

  Fixture single({"only"});
  EXPECT_EQ(single.playlist->nextMediaIndex(), 0);
  EXPECT_EQ(single.playlist->previousMediaIndex(), 0);
}

TEST(CRVNMediaPlayListTest, WithoutPositionMovesAndQuestionsChangeNothing) {
  Fixture f({"bare"});
  f.playlist->setCurrentMediaIndex(-1);
  testing::internal::CaptureStderr();
  f.playlist->setNext();
  f.playlist->setPrevious();
  f.playlist->setLastOk();
  EXPECT_EQ(f.playlist->nextMediaIndex(), -1);
  EXPECT_EQ(f.playlist->previousMediaIndex(), -1);
  EXPECT_EQ(f.playlist->currentMediaPosition(), 0);
  EXPECT_EQ(f.playlist->nextMediaItem(), nullptr);
  EXPECT_EQ(f.playlist->previousMediaItem(), nullptr);
  f.playlist->setPlayListShuffle(true);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(f.playlist->currentMediaIndex(), -1);
  for (const char* line : {"MediaPlaylist:setNext: _currentMediaIndex NOT SET (-1)!",
                           "MediaPlaylist:setPrevious: _currentMediaIndex NOT SET (-1)!",
                           "MediaPlaylist:setLastOk: _currentMediaIndex NOT SET (-1)!",
                           "MediaPlaylist:nextMediaItem: _currentMediaIndex NOT SET (-1)!",
                           "MediaPlaylist:setPlayListShuffle: _currentMediaIndex NOT SET (-1)!"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST(CRVNMediaPlayListTest, PositionsOutsideThePlayOrderAreRefused) {
  Fixture f({"a", "b", "c"}, 1);
  f.playlist->setCurrentTrackPosition(5);
  for (int64_t position : {int64_t(-1), int64_t(3), int64_t(1000), INT64_MIN}) {
    f.playlist->setAtIndex(position);
    EXPECT_EQ(f.playlist->currentMediaIndex(), 1);
    EXPECT_EQ(currentID(*f.playlist), "b");
  }
  EXPECT_EQ(f.playlist->currentTrackPosition(), 5);
  f.playlist->setAtIndex(2);
  EXPECT_EQ(currentID(*f.playlist), "c");
  EXPECT_EQ(f.playlist->currentTrackPosition(), 0);
}

TEST(CRVNMediaPlayListTest, AfterRemoveAllItemsThePlayOrderStaysButNothingIsReached) {
  Fixture f({"a", "b", "c"}, 1);
  f.playlist->removeAllItems();
  EXPECT_EQ(f.playlist->playList().size(), 3u);
  EXPECT_EQ(f.playlist->currentMediaItem(), nullptr);
  EXPECT_EQ(f.playlist->currentMediaIndex(), 1);
  EXPECT_EQ(f.playlist->nextMediaItem(), nullptr);
  EXPECT_EQ(f.playlist->previousMediaItem(), nullptr);
  f.playlist->setNext();
  EXPECT_EQ(f.playlist->currentMediaItem(), nullptr);
  f.playlist->setAtIndex(0);
  EXPECT_EQ(f.playlist->currentMediaItem(), nullptr);
  f.playlist->setPrevious();
  f.playlist->prepareNext();
  f.playlist->preparePrevious();
  f.playlist->prepareCurrentItem();
  for (const auto& [item, ok] : f.recorder->calls) {
    EXPECT_EQ(item, nullptr);
    EXPECT_FALSE(ok);
  }
}

TEST(CRVNMediaPlayListTest, AStaleLastOkPositionReadsAsNoItem) {
  Fixture f({"a", "b", "c"}, 2);
  f.playlist->prepareCurrentItem();  // lastMediaItemIndex 2
  f.playlist->setMediaPlaylist(listOf({media("x")}, 0));
  f.playlist->setLastOk();
  EXPECT_EQ(f.playlist->currentMediaIndex(), 2);
  EXPECT_EQ(f.playlist->currentMediaPosition(), -1);
  EXPECT_EQ(f.playlist->nextMediaIndex(), 0);
  EXPECT_EQ(f.playlist->nextMediaItem()->objectID(), "x");
}

TEST(CRVNMediaPlayListTest, ShuffleKeepsTheCurrentItemAndIsReproducibleWithASeed) {
  auto shuffled = [](uint32_t seed) {
    Fixture f({"a", "b", "c", "d", "e", "f"}, 3);
    uint32_t state = seed;
    f.playlist->setRandomSource([state]() mutable { return state = state * 1664525u + 1013904223u; });
    f.playlist->setPlayListShuffle(true);
    EXPECT_TRUE(f.playlist->shuffle());
    EXPECT_EQ(currentID(*f.playlist), "d");
    EXPECT_EQ(f.playlist->playList()[size_t(f.playlist->currentMediaIndex())], 3);
    std::vector<int64_t> sorted = f.playlist->playList();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
    return f.playlist->playList();
  };
  EXPECT_EQ(shuffled(7), shuffled(7));
  EXPECT_NE(shuffled(7), shuffled(8));
}

TEST(CRVNMediaPlayListTest, ShuffleOfAlikeItemsEndsAtTheLastPosition) {
  auto f = std::make_shared<CRVNMediaPlayList>(CRVNPlaylistType::All, 1, std::weak_ptr<CRVNMediaPlaylistDelegate>());
  f->setMediaPlaylist(listOf({media("same"), media("same"), media("same")}, 0));
  f->setRandomSource([] { return 1u; });
  f->setPlayListShuffle(true);
  EXPECT_EQ(f->currentMediaIndex(), 2);
}

TEST(CRVNMediaPlayListTest, ShuffleOfAnEmptyPlaylistDrawsNothing) {
  CRVNMediaPlayList playlist(CRVNPlaylistType::All, 1, {});
  int draws = 0;
  playlist.setRandomSource([&] { return uint32_t(++draws); });
  playlist.setPlayListShuffle(true);
  EXPECT_EQ(draws, 0);
  EXPECT_TRUE(playlist.playList().empty());
  EXPECT_EQ(playlist.currentMediaIndex(), -1);
  EXPECT_EQ(playlist.currentMediaItem(), nullptr);
  playlist.setAtIndex(0);
  EXPECT_EQ(playlist.currentMediaIndex(), -1);
}

TEST(CRVNMediaPlayListTest, PreparationReportsToTheDelegate) {
  Fixture f({"a", "b"}, 1);
  auto options = std::make_shared<const CRVNPlaybackOptions>(true, false, false, std::nullopt, std::nullopt);
  f.playlist->setPlaybackOptions(options);
  f.playlist->prepareCurrentItem();
  f.playlist->prepareNext();
  f.playlist->preparePrevious();
  ASSERT_EQ(f.recorder->calls.size(), 3u);
  EXPECT_EQ(f.recorder->calls[0].first->objectID(), "b");
  EXPECT_EQ(f.recorder->calls[1].first->objectID(), "a");
  EXPECT_EQ(f.recorder->calls[2].first->objectID(), "a");
  for (const auto& [item, ok] : f.recorder->calls) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(item->playbackOptions(), options);
  }
  EXPECT_EQ(f.playlist->lastMediaItemIndex(), 1);
}

TEST(CRVNMediaPlayListTest, OneItemPlaylistPreparesNeitherNextNorPrevious) {
  Fixture f({"only"});
  f.playlist->prepareNext();
  f.playlist->preparePrevious();
  EXPECT_TRUE(f.recorder->calls.empty());
}

TEST(CRVNMediaPlayListTest, PreparingWithoutCurrentItemOrPositionTellsTheDelegateNo) {
  Fixture empty({});
  testing::internal::CaptureStderr();
  empty.playlist->prepareCurrentItem();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("MediaPlaylist: _currentMediaItem NIL! NOT PREPARING!"), std::string::npos);
  ASSERT_EQ(empty.recorder->calls.size(), 1u);
  EXPECT_EQ(empty.recorder->calls[0].first, nullptr);
  EXPECT_FALSE(empty.recorder->calls[0].second);

  Fixture f({"a", "b"});
  f.playlist->setCurrentMediaIndex(-1);
  f.playlist->prepareNext();
  ASSERT_EQ(f.recorder->calls.size(), 1u);
  EXPECT_EQ(f.recorder->calls[0].first, f.playlist->currentMediaItem());
  EXPECT_FALSE(f.recorder->calls[0].second);
}

TEST(CRVNMediaPlayListTest, AFinishedPlaylistNoLongerCallsItsDelegate) {
  Fixture f({"a"});
  f.playlist->finish();
  f.playlist->prepareCurrentItem();
  EXPECT_TRUE(f.recorder->calls.empty());
  EXPECT_EQ(f.playlist->delegate(), nullptr);
}

TEST(CRVNMediaPlayListTest, OneItemPlaylistOfTheMoviePlayerObserver) {
  auto recorder = std::make_shared<Recorder>();
  CRVNMediaPlayList playlist;
  playlist.setDelegate(recorder);
  auto item = std::make_shared<CRVNMediaItem>(std::string("mirror://RizEvuzed"), std::string("dummy.ts"));
  item->setMediaTypeFromFilename("dummy.ts");
  playlist.setDeviceMediaItemList(CRVNMediaItemList::ItemArray{});
  playlist.addItem(item, true);
  playlist.setSeekAtStart(true);
  playlist.setCurrentMediaIndex(0);
  playlist.setCurrentTrackPosition(12.5);
  playlist.setAllItems();
  EXPECT_EQ(playlist.currentMediaItem(), item);
  EXPECT_EQ(playlist.playList(), (std::vector<int64_t>{0}));
  ASSERT_EQ(playlist.deviceMediaItemList()->size(), 1u);
  EXPECT_NE(playlist.deviceMediaItemList()->front(), item);
  playlist.prepareCurrentItem();
  ASSERT_EQ(recorder->calls.size(), 1u);
  EXPECT_EQ(recorder->calls[0].first, item);
  EXPECT_EQ(playlist.currentTrackPosition(), 12.5);
}

TEST(CRVNMediaPlayListTest, AddMedaItemAppendsCopiesOfItsType) {
  Fixture f({"a"});
  f.playlist->addMedaItem(media("s", CRVNMediaType::Audio), 0);
  f.playlist->addMedaItem(media("bare", CRVNMediaType::Video, false), 0);
  EXPECT_EQ(f.playlist->count(), 1);
  f.playlist->addMedaItem(media("a"), 0);  // alike to the current item
  EXPECT_EQ(f.playlist->count(), 2);
  EXPECT_EQ(f.playlist->currentMediaIndex(), 1);
}

TEST(CRVNMediaPlayListTest, PlaylistItemCopiesKeepTheirFlags) {
  CRVNPlaylistMediaItem first(*media("a"));
  EXPECT_FALSE(first.prefetched());
  first.setPrefetched(true);
  first.setExported(true);
  CRVNPlaylistMediaItem second(first);
  EXPECT_TRUE(second.prefetched());
  EXPECT_FALSE(second.updated());
  EXPECT_TRUE(second.exported());
}
