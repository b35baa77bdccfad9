#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNModel/CRVNCodec.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaFilteringHooks.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaybackOptions.h"

using namespace crvn;

namespace {

std::shared_ptr<CRVNMediaItemResource> resourceWith(const std::string& uri, const std::string& dlnaPN = "") {
  auto resource = std::make_shared<CRVNMediaItemResource>();
  resource->setUri(uri);
  if (!dlnaPN.empty()) resource->setDLNA_PN(dlnaPN);
  return resource;
}

// Answers a fixed index and records the size it was asked for.
class FixedIndexFiltering : public CRVNMediaFilteringHooks {
 public:
  explicit FixedIndexFiltering(int64_t index) : index(index) { install(this); }
  ~FixedIndexFiltering() override { install(nullptr); }
  int64_t indexOfResource(const std::vector<std::shared_ptr<CRVNMediaItemResource>>&,
                          const std::string& expectedDLNASize) override {
    askedSize = expectedDLNASize;
    return index;
  }
  void filterMatchingQuery(CRVNMediaItemList&, const std::optional<std::string>&, const MatchMethod&) override {}
  int64_t index;
  std::optional<std::string> askedSize;
};

}  // namespace

TEST(CRVNMediaItemTest, FreshItemMakesItsMainResourceOnFirstReadOfTheURI) {
  CRVNMediaItem item;
  EXPECT_EQ(item.itemResourcesCount(), 0);
  EXPECT_EQ(item.indexOfBestResource(), -1);
  EXPECT_EQ(item.iDeviceBestResource(), -1);
  EXPECT_TRUE(item.loggedIn());
  EXPECT_FALSE(item.shareable());
  EXPECT_FALSE(item.restricted());

  EXPECT_EQ(item.uri(), std::nullopt);
  ASSERT_EQ(item.itemResourcesCount(), 1);
  EXPECT_EQ(item.uri(), std::nullopt);
  EXPECT_EQ(item.itemResourcesCount(), 1);
}

TEST(CRVNMediaItemTest, URIAndTitleInitializersKeepTheURITextUnchanged) {
  CRVNMediaItem item(std::string("http://host/my movie%20.mp4?a=b&c=%zz"), std::string("Title"), 95);
  EXPECT_EQ(item.uri(), "http://host/my movie%20.mp4?a=b&c=%zz");
  EXPECT_EQ(item.title(), "Title");
  EXPECT_TRUE(item.shareable());
  EXPECT_EQ(item.mainResource()->duration(), 95);
  EXPECT_EQ(item.playbackOptions(), nullptr);

  CRVNMediaItem typed(std::string("id-1"), CRVNAppType::YouTube, CRVNMediaType::VideoStream);
  EXPECT_EQ(typed.objectID(), "id-1");
  EXPECT_EQ(typed.title(), "");
  EXPECT_EQ(typed.uri(), "");
  EXPECT_EQ(typed.appType(), CRVNAppType::YouTube);
  EXPECT_TRUE(typed.storedIsStream());
  EXPECT_TRUE(typed.isVideo());
}

TEST(CRVNMediaItemTest, FilenameFromStoredNameURLOrAppType) {
  struct Case {
    const char* uri;
    CRVNAppType appType;
    std::optional<std::string> expected;
  } cases[] = {
      {"http://host/dir/movie.mp4?token=1&x=2", CRVNAppType::Generic, "movie.mp4"},
      {"http://host/dir/My%20Song.MP3", CRVNAppType::Generic, "My Song.MP3"},
      {"http://host/watch?v=abc", CRVNAppType::YouTube, "youtube.mp4"},
      {"http://host/stream", CRVNAppType::Shoutcast, "shoutcast.mp3"},
      {"http://host/stream", CRVNAppType::Generic, "http://host/stream"},
      {"relative/clip.mkv", CRVNAppType::Generic, "clip.mkv"},
      {"http://host/a file.mp4", CRVNAppType::Generic, std::nullopt},  // not a URL
  };
  for (const auto& c : cases) {
    CRVNMediaItem item(std::string(c.uri), std::string("t"));
    item.setAppType(c.appType);
    EXPECT_EQ(item.filename(), c.expected) << c.uri;
  }
  CRVNMediaItem stored(std::string("http://host/x.mp4"), std::string("t"));
  stored.setFilename(std::string("given.avi"));
  EXPECT_EQ(stored.filename(), "given.avi");
}

TEST(CRVNMediaItemTest, MediaTypeFromFilenameIgnoresCaseAndSetsNoFlags) {
  struct Case {
    const char* name;
    CRVNMediaType expected;
  } cases[] = {
      {"clip.MP4", CRVNMediaType::Video}, {"song.flac", CRVNMediaType::Audio}, {"song.FLAC", CRVNMediaType::Audio},
      {"pic.TiF", CRVNMediaType::Photo},  {"notes.txt", CRVNMediaType::Unknown}, {"noextension", CRVNMediaType::Unknown},
      {"dir.v/3gp", CRVNMediaType::Unknown}, {"a/b.3g2", CRVNMediaType::Video},
  };
  for (const auto& c : cases) {
    CRVNMediaItem item;
    item.setMediaTypeFromFilename(c.name);
    EXPECT_EQ(item.mediaType(), c.expected) << c.name;
  }
}

TEST(CRVNMediaItemTest, MediaTypeTextsAndDisplayWords) {
  struct Case {
    int32_t value;
    const char* text;
    const char* word;
    CRVNMediaType parsedBack;
  } cases[] = {
      {0, "corvanetv.mediatype.unknown", "Unknown", CRVNMediaType::Unknown},
      {1, "corvanetv.mediatype.video", "Video", CRVNMediaType::Video},
      {2, "corvanetv.mediatype.audio", "Audio", CRVNMediaType::Audio},
      {4, "corvanetv.mediatype.photo", "Photo", CRVNMediaType::Photo},
      {8, "corvanetv.mediatype.container", "Container", CRVNMediaType::Unknown},
      {16, "corvanetv.mediatype.channel", "Channel", CRVNMediaType::Unknown},
      {32, "corvanetv.mediatype.unknown", "Person", CRVNMediaType::Unknown},
      {257, "corvanetv.mediatype.videostream", "VideoStream", CRVNMediaType::VideoStream},
      {258, "corvanetv.mediatype.audiostream", "AudioStream", CRVNMediaType::AudioStream},
      {3, "corvanetv.mediatype.unknown", "None", CRVNMediaType::Unknown},
  };
  for (const auto& c : cases) {
    CRVNMediaItem item;
    item.setMediaType(CRVNMediaType(c.value));
    EXPECT_EQ(CRVNMediaItem::stringFromMediaType(CRVNMediaType(c.value)), c.text) << c.value;
    EXPECT_EQ(item.mediaTypeString(), c.word) << c.value;
    EXPECT_EQ(CRVNMediaItem::mediaTypeFromString(c.text), c.parsedBack) << c.value;
  }
}

TEST(CRVNMediaItemTest, AppTypeNamesAndDefaultFilenames) {
  const char* names[] = {"Generic", "VideoPodcasts", "Facebook", "Shoutcast", "Flickr",
                         "YouTube", "Picasa", "iDevice", "LocalMediaServer"};
  for (int32_t value = 0; value < 9; ++value) {
    EXPECT_EQ(CRVNMediaItem::stringFromAppType(CRVNAppType(value)), names[value]);
    EXPECT_EQ(CRVNMediaItem::appTypeFromString(names[value]), CRVNAppType(value));
  }
  EXPECT_EQ(CRVNMediaItem::stringFromAppType(CRVNAppType(42)), "Generic");
  EXPECT_EQ(CRVNMediaItem::appTypeFromString("Vimeo"), CRVNAppType::Generic);
  EXPECT_EQ(CRVNMediaItem::defaultFilenameForAppType(CRVNAppType::Shoutcast), "shoutcast.mp3");
  EXPECT_EQ(CRVNMediaItem::defaultFilenameForAppType(CRVNAppType::YouTube), "youtube.mp4");
  EXPECT_EQ(CRVNMediaItem::defaultFilenameForAppType(CRVNAppType::Flickr), std::nullopt);
  EXPECT_TRUE(CRVNMediaItem::arrayContainsString({"a", "MKV"}, "mkv", true));
  EXPECT_FALSE(CRVNMediaItem::arrayContainsString({"a", "MKV"}, "mkv", false));
}

TEST(CRVNMediaItemTest, StreamAndContainerFlagsAreSetButNeverCleared) {
  CRVNMediaItem item;
  item.setMediaType(CRVNMediaType::VideoStream);
  EXPECT_TRUE(item.storedIsStream());
  EXPECT_TRUE(item.isStream());
  item.setMediaType(CRVNMediaType::Video);
  EXPECT_TRUE(item.storedIsStream());
  EXPECT_FALSE(item.isStream());
  EXPECT_TRUE(item.isVideo());
  item.setMediaType(CRVNMediaType::Container);
  EXPECT_TRUE(item.isContainer());
  item.setMediaType(CRVNMediaType::Audio);
  EXPECT_TRUE(item.isContainer());
  EXPECT_TRUE(item.isAudio());
}

TEST(CRVNMediaItemTest, SplashFollowsTheParentID) {
  CRVNMediaItem item;
  item.setParentID(std::string("corvanetv.splash"));
  EXPECT_TRUE(item.isSplash());
  item.setIsSplash(false);
  EXPECT_EQ(item.parentID(), "0");
  EXPECT_FALSE(item.isSplash());
  item.setIsSplash(true);
  EXPECT_EQ(item.parentID(), "corvanetv.splash");
  EXPECT_TRUE(item.isSplash());
}

TEST(CRVNMediaItemTest, LikenessComparesObjectIDAppTypeAndMediaType) {
  struct Case {
    std::optional<std::string> idA, idB;
    CRVNMediaType typeB;
    bool alike;
  } cases[] = {
      {std::nullopt, std::nullopt, CRVNMediaType::Video, true},
      {std::string("x"), std::nullopt, CRVNMediaType::Video, false},
      {std::string("x"), std::string("x"), CRVNMediaType::Video, true},
      {std::string("x"), std::string("y"), CRVNMediaType::Video, false},
      {std::string("x"), std::string("x"), CRVNMediaType::Audio, false},
  };
  for (const auto& c : cases) {
    CRVNMediaItem a, b;
    a.setObjectID(c.idA);
    b.setObjectID(c.idB);
    a.setMediaType(CRVNMediaType::Video);
    b.setMediaType(c.typeB);
    EXPECT_EQ(a.isLikeMediaItem(b), c.alike);
    EXPECT_EQ(b.isLikeMediaItem(a), c.alike);
  }
}

TEST(CRVNMediaItemTest, CopyHasOwnResourcesNoOptionsAndTheDerivedFilename) {
  CRVNMediaItem source(std::string("http://host/v/clip.mp4?q=1"), std::string("Clip"), 12);
  source.mainResource()->setFormatID(77);
  source.mainResource()->setProtection(std::string("none"));
  source.mainResource()->setResolution(std::string("1920x1080"));
  source.mainResource()->setMimeType(std::string("video/mp4"));
  source.mainResource()->setCodec(std::string_view("1/2/3"));
  source.addResource(resourceWith("http://host/v/clip-small.mp4"));
  source.setDescription(std::string("descriptive text"));
  source.setTopic(std::string("topic"));
  source.setSambaType(5);
  source.setMediaType(CRVNMediaType::VideoStream);
  source.setMediaType(CRVNMediaType::Video);  // the stored stream flag stays set
  source.setPlaybackOptions(CRVNPlaybackOptions::defaultOptions());
  source.setExtras(Dict{{"k", "v"}});

  CRVNMediaItem copy(source);
  ASSERT_EQ(copy.itemResourcesCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(copy.mediaItemResourceList()[i], source.mediaItemResourceList()[i]);
    EXPECT_EQ(copy.mediaItemResourceList()[i]->uri(), source.mediaItemResourceList()[i]->uri());
    EXPECT_EQ(copy.mediaItemResourceList()[i]->formatID(), 0u);
  }
  auto main = copy.mainResource();
  EXPECT_EQ(main->protection(), "none");
  EXPECT_EQ(main->resolution(), "1920x1080");
  EXPECT_EQ(main->mimeType(), "video/mp4");
  EXPECT_EQ(main->codec(), CRVNCodec::codecWithServerString("1/2/3"));
  EXPECT_EQ(main->duration(), 12);
  EXPECT_EQ(copy.description(), "descriptive text");
  EXPECT_EQ(copy.filename(), "clip.mp4");
  EXPECT_EQ(copy.playbackOptions(), nullptr);
  EXPECT_EQ(copy.topic(), std::nullopt);
  EXPECT_EQ(copy.sambaType(), 0u);
  EXPECT_TRUE(copy.storedIsStream());
  EXPECT_TRUE(copy.shareable());
  EXPECT_EQ(copy.extras(), source.extras());
  EXPECT_EQ(copy.printableDescription(), "'(null)' 'Clip' 'http://host/v/clip.mp4?q=1'");
}

TEST(CRVNMediaItemTest, CopyOfAnItemWithoutResourcesLeavesTheSourceAlone) {
  CRVNMediaItem source;
  CRVNMediaItem copy(source);
  EXPECT_EQ(source.itemResourcesCount(), 0);
  EXPECT_EQ(copy.itemResourcesCount(), 0);
  EXPECT_EQ(copy.filename(), std::nullopt);
}

TEST(CRVNMediaItemTest, PhotoOfALocalMediaServerTakesTheFilteringsPhotoResource) {
  CRVNMediaItem photo;
  photo.addResource(resourceWith("http://server/large.jpg", "JPEG_LRG"));
  photo.addResource(resourceWith("http://server/thumb.jpg", "JPEG_TN"));
  photo.setMediaType(CRVNMediaType::Photo);
  photo.setAppType(CRVNAppType::LocalMediaServer);

  // Without a registry the main resource is the first one.
  EXPECT_EQ(photo.uri(), "http://server/large.jpg");
  FixedIndexFiltering filtering(1);
  EXPECT_EQ(photo.uri(), "http://server/thumb.jpg");
  EXPECT_EQ(filtering.askedSize, "");
  EXPECT_EQ(photo.iDeviceBestResource(), 1);
  EXPECT_EQ(photo.findResourceWithDLNASize("TN")->uri(), "http://server/thumb.jpg");
  EXPECT_EQ(filtering.askedSize, "TN");

  // An index the registry should never give falls back to the first resource.
  filtering.index = 7;
  EXPECT_EQ(photo.findResourceWithDLNASize("SM")->uri(), "http://server/large.jpg");
  EXPECT_EQ(photo.iDeviceBestResource(), 0);
}

TEST(CRVNMediaItemTest, FindResourceOnAnItemWithoutResourcesAnswersNothing) {
  FixedIndexFiltering filtering(0);
  CRVNMediaItem item;
  EXPECT_EQ(item.findResourceWithDLNASize("TN"), nullptr);
  EXPECT_EQ(item.iDeviceBestResource(), -1);
  EXPECT_FALSE(filtering.askedSize);
}

TEST(CRVNMediaItemTest, PrintLogsTheDumpOfTheItem) {
  CRVNMediaItem item(std::string("http://host/a.mp4"), std::string("A"), 5);
  item.setDidl(std::string("<DIDL-Lite/>"));
  testing::internal::CaptureStderr();
  item.print();
  std::string log = testing::internal::GetCapturedStderr();
  for (const char* line : {"---------------------------------------------\n", "NOT CONTAINER", "NOT RESTRICTED",
                           "Title: A", "RESOURCES:", "Uri: http://host/a.mp4", "Duration: 5", "Size: 0",
                           "----------\n", "Didl: <DIDL-Lite/>"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST(CRVNMediaItemTest, ShortDateStringIsEmptyWithoutDate) {
  CRVNMediaItem item;
  EXPECT_EQ(item.shortDateString(), "");
  item.setDate(Date{std::chrono::system_clock::now()});
  EXPECT_FALSE(item.shortDateString().empty());
}

TEST(CRVNPlaybackOptionsTest, DefaultsAreOffAndTextsAreKeptAsGiven) {
  auto defaults = CRVNPlaybackOptions::defaultOptions();
  EXPECT_FALSE(defaults->disableProxy());
  EXPECT_FALSE(defaults->disableRedirectFollower());
  EXPECT_FALSE(defaults->forceNativeHLS());
  EXPECT_EQ(defaults->forcedContentType(), std::nullopt);
  EXPECT_EQ(defaults->forcedDLNAFlags(), std::nullopt);

  std::string contentType = "video/mp4";
  CRVNPlaybackOptions options(true, false, true, contentType, std::string("DLNA.ORG_OP=01"));
  contentType += "-changed";
  EXPECT_TRUE(options.disableProxy());
  EXPECT_FALSE(options.disableRedirectFollower());
  EXPECT_TRUE(options.forceNativeHLS());
  EXPECT_EQ(options.forcedContentType(), "video/mp4");
  EXPECT_EQ(options.forcedDLNAFlags(), "DLNA.ORG_OP=01");
}
