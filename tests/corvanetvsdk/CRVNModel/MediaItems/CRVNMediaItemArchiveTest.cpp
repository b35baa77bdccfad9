#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "corvanetvsdk/CRVNModel/CRVNCodec.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemList.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNShortDateFormatter.h"
#include "platform/values/PropertyList.h"

using namespace crvn;
using namespace std::chrono;

namespace {

// The archive as it comes back from a property-list file of either form.
std::optional<Value> throughFile(const Value& archive, bool binary) {
  if (binary) {
    Data bytes = writeBinaryPropertyList(archive);
    return parsePropertyList(std::span<const uint8_t>(bytes));
  }
  return parsePropertyList(writeXmlPropertyList(archive));
}

std::shared_ptr<CRVNMediaItemResource> fullResource() {
  auto resource = std::make_shared<CRVNMediaItemResource>();
  resource->setUri(std::string("http://10.0.0.2:8080/media/clip file.mp4?a=1&b=%41"));
  resource->setDuration(3600);
  resource->setSize(int64_t(1) << 40);
  resource->setProtection(std::string("none"));
  resource->setBitrate(8000000);
  resource->setBitsPerSample(16);
  resource->setSampleFrequency(44100);
  resource->setNbAudioChannels(2);
  resource->setResolution(std::string("1920x1080"));
  resource->setWidth(1920);
  resource->setHeight(1080);
  resource->setColorDepth(24);
  resource->setCodec(std::string_view("1/2/3"));
  resource->setMimeType(std::string("video/mp4"));
  resource->setProtocol(std::string("http-get"));
  resource->setMask(std::string("*"));
  resource->setContentType(std::string("video/mp4"));
  resource->setExtra(std::string("DLNA.ORG_OP=01"));
  resource->setDLNA_PN(std::string("AVC_MP4_BL"));
  resource->setIsHLSProxy(true);
  return resource;
}

system_clock::time_point wholeSeconds(int64_t seconds) { return system_clock::time_point(std::chrono::seconds(seconds)); }

using Builder = std::function<std::shared_ptr<CRVNMediaItem>()>;

struct RoundTripCase {
  const char* name;
  Builder build;
};

std::vector<RoundTripCase> roundTripCases() {
  return {
      {"fresh item", [] { return std::make_shared<CRVNMediaItem>(); }},
      {"url item", [] { return std::make_shared<CRVNMediaItem>(std::string("mirror://RizEvuzed"), std::string("dummy.ts")); }},
      {"every field",
       [] {
         auto item = std::make_shared<CRVNMediaItem>();
         item->addResource(fullResource());
         item->addResource(std::make_shared<CRVNMediaItemResource>());
         item->setIndexOfBestResource(1);
         item->setClassType(std::string("object.item.videoItem"));
         item->setClassFriendlyName(std::string("Video"));
         item->setObjectID(std::string("obj_1"));
         item->setOtherID(std::string("other"));
         item->setTitle(std::string("Tïtle <&>"));
         item->setCreator(std::string("creator"));
         item->setArtist(std::string("artist"));
         item->setAlbum(std::string("album"));
         item->setGenre(std::string("genre"));
         item->setDate(Date{wholeSeconds(1700000000)});
         item->setDescription(std::string("description"));
         item->setLongDescription(std::string("long description"));
         item->setIconUri(std::string("http://icon"));
         item->setParentIconUri(std::string("http://parent-icon"));
         item->setRegion(std::string("region"));
         item->setRating(std::string("rating"));
         item->setRights(std::string("rights"));
         item->setDescriptionDate(std::string("2024-01-02"));
         item->setLanguage(std::string("en"));
         item->setDidl(std::string("<DIDL-Lite/>"));
         item->setIsLocalNetworkFile(true);
         item->setRestricted(true);
         item->setMediaType(CRVNMediaType::VideoStream);
         item->setAppType(CRVNAppType::LocalMediaServer);
         item->setFilename(std::string("clip.mp4"));
         item->setDbDate(Date{wholeSeconds(1600000000)});
         item->setDbID(-42);
         item->setExtras(Dict{{"nested", Dict{{"n", 1}}}, {"list", Array{"a", 2}}});
         item->setSambaType(UINT64_MAX);
         return item;
       }},
      {"splash container",
       [] {
         auto item = std::make_shared<CRVNMediaItem>(std::string("c1"), CRVNAppType::Generic, CRVNMediaType::Container);
         item->setIsSplash(true);
         return item;
       }},
  };
}

}  // namespace

TEST(CRVNMediaItemArchiveTest, ItemsComeBackEqualFromBothPropertyListForms) {
  for (const auto& c : roundTripCases()) {
    for (bool binary : {false, true}) {
      auto item = c.build();
      Value archive = item->encodeWithCoder();
      auto stored = throughFile(archive, binary);
      ASSERT_TRUE(stored) << c.name;
      auto decoded = CRVNMediaItem::initWithCoder(*stored);
      ASSERT_TRUE(decoded) << c.name;
      // Decoding applies the splash flag (parent id "0" or "corvanetv.splash")
      // and supplies an empty extras dictionary; the archive is otherwise the same.
      Value expected = archive;
      expected.asDict()->set("parentIDKey", item->isSplash() ? "corvanetv.splash" : "0");
      if (!item->extras()) expected.asDict()->set("extrasKey", Dict());
      EXPECT_EQ(decoded->encodeWithCoder(), expected) << c.name << (binary ? " binary" : " xml");
      EXPECT_EQ(decoded->itemResourcesCount(), item->itemResourcesCount()) << c.name;
      EXPECT_EQ(decoded->uri(), item->uri()) << c.name;
    }
  }
}

TEST(CRVNMediaItemArchiveTest, DecodedFieldsAndWhatIsNotArchived) {
  auto item = roundTripCases()[2].build();
  item->setTopic(std::string("topic"));
  item->setLoggedIn(false);
  item->setPlaybackOptions(CRVNPlaybackOptions::defaultOptions());
  item->mainResource()->setFormatID(9);
  auto decoded = CRVNMediaItem::initWithCoder(*throughFile(item->encodeWithCoder(), true));
  ASSERT_TRUE(decoded);
  auto resource = decoded->mainResource();
  EXPECT_EQ(resource->uri(), "http://10.0.0.2:8080/media/clip file.mp4?a=1&b=%41");
  EXPECT_EQ(resource->size(), int64_t(1) << 40);
  EXPECT_EQ(resource->bitsPerSample(), 16);
  EXPECT_EQ(resource->codec(), CRVNCodec::codecWithServerString("1/2/3"));
  EXPECT_EQ(resource->contentType(), "video/mp4");
  EXPECT_TRUE(resource->isHLSProxy());
  EXPECT_EQ(resource->formatID(), 0u);
  EXPECT_EQ(decoded->title(), "Tïtle <&>");
  EXPECT_EQ(decoded->date(), Date{wholeSeconds(1700000000)});
  EXPECT_EQ(decoded->mediaType(), CRVNMediaType::VideoStream);
  EXPECT_TRUE(decoded->storedIsStream());
  EXPECT_EQ(decoded->appType(), CRVNAppType::LocalMediaServer);
  EXPECT_EQ(decoded->sambaType(), UINT64_MAX);
  EXPECT_EQ(decoded->dbID(), -42);
  EXPECT_EQ(decoded->topic(), std::nullopt);
  EXPECT_TRUE(decoded->loggedIn());
  EXPECT_EQ(decoded->playbackOptions(), nullptr);
}

TEST(CRVNMediaItemArchiveTest, MissingKeysReadAsNilZeroAndNo) {
  auto decoded = CRVNMediaItem::initWithCoder(Value(Dict{}));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->itemResourcesCount(), 0);
  EXPECT_EQ(decoded->indexOfBestResource(), 0);
  EXPECT_EQ(decoded->title(), std::nullopt);
  EXPECT_EQ(decoded->parentID(), "0");
  EXPECT_FALSE(decoded->isSplash());
  EXPECT_EQ(decoded->extras(), Dict());
}

TEST(CRVNMediaItemArchiveTest, ADateStoredAsTextIsReadInShortDateStyle) {
  Date day{wholeSeconds(1700000000)};
  std::string text = CRVNShortDateFormatter::stringFromDate(day);
  ASSERT_FALSE(text.empty());
  auto decoded = CRVNMediaItem::initWithCoder(Value(Dict{{"dateKey", text}}));
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(decoded->date());
  EXPECT_EQ(CRVNShortDateFormatter::stringFromDate(*decoded->date()), text);

  auto unreadable = CRVNMediaItem::initWithCoder(Value(Dict{{"dateKey", "not a date"}}));
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->date(), std::nullopt);
}

TEST(CRVNMediaItemArchiveTest, MalformedArchivesAreRefused) {
  struct Case {
    const char* name;
    Value archive;
  } cases[] = {
      {"not a dictionary", Value(Array{1, 2})},
      {"null", Value()},
      {"text title as number", Value(Dict{{"titleKey", 5}})},
      {"flag as text", Value(Dict{{"isSplashKey", "yes"}})},
      {"number as text", Value(Dict{{"mediaTypeKey", "1"}})},
      {"number out of range", Value(Dict{{"dbIDKey", 1e300}})},
      {"not a number", Value(Dict{{"dbIDKey", std::nan("")}})},
      {"date as number", Value(Dict{{"dateKey", 3}})},
      {"resources not a list", Value(Dict{{"mediaItemResourceListKey", "x"}})},
      {"resource not a dictionary", Value(Dict{{"mediaItemResourceListKey", Array{Value(3)}}})},
      {"resource with bad field", Value(Dict{{"mediaItemResourceListKey", Array{Value(Dict{{"uriKey", Array{}}})}}})},
      {"extras not a dictionary", Value(Dict{{"extrasKey", Array{}}})},
      {"codec not a text", Value(Dict{{"mediaItemResourceListKey", Array{Value(Dict{{"codecKey", 1}})}}})},
  };
  for (const auto& c : cases) EXPECT_EQ(CRVNMediaItem::initWithCoder(c.archive), nullptr) << c.name;
}

TEST(CRVNMediaItemArchiveTest, GarbageFilesNeverDecode) {
  for (std::string_view bytes : {std::string_view("bplist00\xff\xff"), std::string_view("<plist><dict><key>"),
                                 std::string_view("")}) {
    auto parsed = parsePropertyList(bytes);
    if (parsed) {
      EXPECT_EQ(CRVNMediaItem::initWithCoder(*parsed), nullptr);
    }
  }
}

TEST(CRVNMediaItemArchiveTest, UnparsableCodecLeavesTheResourceWithoutCodec) {
  auto resource = CRVNMediaItemResource::initWithCoder(Value(Dict{{"codecKey", "a/b/c"}, {"uriKey", "u"}}));
  ASSERT_TRUE(resource);
  EXPECT_EQ(resource->codec(), nullptr);
  EXPECT_EQ(resource->uri(), "u");
}

TEST(CRVNMediaItemArchiveTest, ListArchiveKeepsItemsIndexAndFilterSettings) {
  CRVNMediaItemList list;
  list.addItem(std::make_shared<CRVNMediaItem>(std::string("http://a/1.mp4"), std::string("1")));
  list.addItem(std::make_shared<CRVNMediaItem>(std::string("http://a/2.mp3"), std::string("2")));
  list.setCurrentMediaIndex(1);
  list.setFilterBy(2);
  list.setFilterFor(3);
  list.setDeviceMediaItemList(CRVNMediaItemList::ItemArray{list.itemAtIndex(0)});
  for (bool binary : {false, true}) {
    auto decoded = CRVNMediaItemList::initWithCoder(*throughFile(list.encodeWithCoder(), binary));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->count(), 2);
    EXPECT_EQ(decoded->itemAtIndex(1)->title(), "2");
    EXPECT_EQ(decoded->currentMediaIndex(), 1);
    EXPECT_EQ(decoded->filterBy(), 2);
    EXPECT_EQ(decoded->filterFor(), 3);
    EXPECT_EQ(decoded->deviceMediaItemList(), std::nullopt);
    EXPECT_EQ(decoded->searchMediaItemList(), std::nullopt);
  }
  EXPECT_EQ(CRVNMediaItemList::initWithCoder(Value(Dict{{"internalListKey", Array{Value("x")}}})), nullptr);
  EXPECT_EQ(CRVNMediaItemList::initWithCoder(Value("x")), nullptr);
}
