#include "corvanetvsdk/CRVNModel/CRVNMediaFiltering.h"

#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNModel/CRVNCodec.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemList.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemResource.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

using Filtering = CRVNMediaFiltering;
using Strings = std::vector<std::string>;

const CRVNCodec* codec(const char* text) { return CRVNCodec::codecWithServerString(text); }

class FakePlayer : public CRVNPlayerDevice {
 public:
  FakePlayer(std::string uuid, CRVNCodecArray codecs, Strings containers = {},
             CRVNPlayerDeviceType type = CRVNPlayerDeviceType::Renderer)
      : _uuid(std::move(uuid)), _codecs(std::move(codecs)), _containers(std::move(containers)), _type(type) {}
  std::optional<std::string> name() const override { return "TV " + _uuid; }
  std::optional<std::string> uuid() const override { return _uuid; }
  CRVNCodecArray supportedCodecs() const override { return _codecs; }
  std::optional<Strings> supportedContainers() const override { return _containers; }
  std::optional<Strings> supportedProtocols() const override { return Strings{"http-get"}; }
  CRVNPlayerDeviceType deviceType() const override { return _type; }
  Value protocolInfo() const override { return {}; }
  void setCodecs(CRVNCodecArray codecs) { _codecs = std::move(codecs); }

 private:
  std::string _uuid;
  CRVNCodecArray _codecs;
  Strings _containers;
  CRVNPlayerDeviceType _type;
};

std::shared_ptr<CRVNMediaItemResource> resource(int64_t width, int64_t height, int64_t bitrate,
                                                const CRVNCodec* resourceCodec = nullptr,
                                                std::optional<std::string> profile = std::nullopt,
                                                int64_t size = 0) {
  auto r = std::make_shared<CRVNMediaItemResource>();
  r->setWidth(width);
  r->setHeight(height);
  r->setBitrate(bitrate);
  r->setCodec(resourceCodec);
  r->setDLNA_PN(std::move(profile));
  r->setSize(size);
  return r;
}

std::shared_ptr<CRVNMediaItem> itemWith(std::vector<std::shared_ptr<CRVNMediaItemResource>> resources,
                                        CRVNMediaType type = CRVNMediaType::Video) {
  auto item = std::make_shared<CRVNMediaItem>();
  item->setMediaType(type);
  item->setMediaItemResourceList(std::move(resources));
  return item;
}

Strings uuidsOf(const Filtering::DeviceArray& devices) {
  Strings uuids;
  for (const auto& device : devices) uuids.push_back(*device->uuid());
  return uuids;
}

class MediaFilteringTest : public ::testing::Test {
 protected:
  MediaFilteringTest() { UserDefaults::resetForTesting(); }
  static Strings storedUUIDs() {
    Strings uuids;
    Value stored = UserDefaults::standard().object(Filtering::kKnownPlayerDevicesKey);
    for (const Value& uuid : *stored.asArray()) uuids.push_back(*uuid.asString());
    return uuids;
  }
  test::TempHome home;
};

TEST_F(MediaFilteringTest, RegisteredOrderFollowsFirstSightingAndLastUse) {
  auto a = std::make_shared<FakePlayer>("A", CRVNCodecArray{codec("1/1/1")});
  auto b = std::make_shared<FakePlayer>("B", CRVNCodecArray{codec("1/1/1")});
  auto c = std::make_shared<FakePlayer>("C", CRVNCodecArray{});
  {
    Filtering filtering;
    filtering.registerPlayerDevice(a);
    filtering.registerPlayerDevice(b);
    EXPECT_EQ(storedUUIDs(), (Strings{"A", "B"}));
    EXPECT_EQ(uuidsOf(filtering.playerDevices()), (Strings{"A", "B"}));
  }
  {  // after a restart: B is seen first, then A, then a new C
    Filtering filtering;
    filtering.registerPlayerDevice(b);
    filtering.registerPlayerDevice(a);
    filtering.registerPlayerDevice(c);
    EXPECT_EQ(uuidsOf(filtering.playerDevices()), (Strings{"A", "B", "C"}));
    filtering.setLastUsedPlayerDevice(b);
    EXPECT_EQ(uuidsOf(filtering.playerDevices()), (Strings{"B", "A", "C"}));
    EXPECT_EQ(storedUUIDs(), (Strings{"B", "A", "C"}));
    EXPECT_EQ(uuidsOf(filtering.playerDevicesCapableOfPlayingCodec(codec("1/1/1"))), (Strings{"B", "A"}));
  }
}

TEST_F(MediaFilteringTest, UnregisteringAndUpdatingKeepTheTablesTrue) {
  Filtering filtering;
  auto only = std::make_shared<FakePlayer>("X", CRVNCodecArray{codec("7/7/7")}, Strings{"mkv"});
  filtering.registerPlayerDevice(only);
  EXPECT_EQ(filtering.playableCodecs().count(codec("7/7/7")), 1u);

  // A second object with the same uuid is a registration of its own.
  auto twin = std::make_shared<FakePlayer>("X", CRVNCodecArray{codec("7/7/7")});
  filtering.registerPlayerDevice(twin);
  EXPECT_EQ(filtering.playerDevices().size(), 2u);
  filtering.unregisterPlayerDevice(only);
  EXPECT_EQ(filtering.playerDevicesCapableOfPlayingCodec(codec("7/7/7")), Filtering::DeviceArray{twin});
  filtering.unregisterPlayerDevice(twin);
  EXPECT_EQ(filtering.playableCodecs().count(codec("7/7/7")), 0u);
  EXPECT_TRUE(filtering.playerDevices().empty());
  EXPECT_EQ(filtering.knownUUIDs(), Strings{"X"});

  // An update files the device under its present codecs only.
  auto changing = std::make_shared<FakePlayer>("Y", CRVNCodecArray{codec("1/2/3")});
  filtering.registerPlayerDevice(changing);
  changing->setCodecs({codec("4/5/6")});
  filtering.updatePlayerDevice(changing);
  EXPECT_TRUE(filtering.playerDevicesCapableOfPlayingCodec(codec("1/2/3")).empty());
  EXPECT_EQ(filtering.playerDevicesCapableOfPlayingCodec(codec("4/5/6")), Filtering::DeviceArray{changing});
}

TEST_F(MediaFilteringTest, BestResourceOrder) {
  Filtering filtering;
  auto r1 = resource(1920, 1080, 8000000, codec("1/1/2"));
  auto r2 = resource(1920, 1080, 4000000, codec("2/1/2"));
  auto r3 = resource(1280, 720, 1000000, codec("1/1/1"));
  auto r4 = resource(1920, 1088, 9000000, codec("2/2/2"));
  auto sameA = resource(640, 360, 100, codec("2/1/1"));
  auto sameB = resource(640, 360, 100, codec("2/1/2"));
  auto sameC = resource(640, 360, 100, codec("1/1/2"));
  struct Case {
    std::vector<std::shared_ptr<CRVNMediaItemResource>> resources;
    std::shared_ptr<CRVNMediaItemResource> best;
  } cases[] = {
      {{r1, r2}, r2},           // lower bitrate
      {{r3, r1, r4}, r4},       // higher, then wider
      {{sameB, sameA}, sameA},  // container 1
      {{sameB, sameC}, sameC},  // video codec 1
      {{}, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(filtering.bestResource(c.resources), c.best);

  // With registered codecs only playable resources count.
  filtering.registerPlayerDevice(std::make_shared<FakePlayer>("D", CRVNCodecArray{codec("1/1/1")}));
  EXPECT_EQ(filtering.bestResource({r1, r2, r3}), r3);
  EXPECT_EQ(filtering.bestResource({r1, r2}), nullptr);

  FakePlayer noCodecs("E", {});
  EXPECT_EQ(filtering.bestResourceForPlayerDevice({r3, r1, r2}, &noCodecs), r2);
  FakePlayer some("F", {codec("1/1/2")});
  EXPECT_EQ(filtering.bestResourceForPlayerDevice({r3, r1, r2}, &some), r1);
  EXPECT_EQ(filtering.bestResourceForPlayerDevice({r3, r1, r2}, nullptr), nullptr);
  EXPECT_EQ(filtering.bestResourceForPlayerDevice({r3}, &some), nullptr);
}

TEST_F(MediaFilteringTest, ContainersOfMimeTypesAndCodecsOfExtensions) {
  struct Case {
    const char* mime;
    const char* container;
  } cases[] = {{"audio/MPEG", "mp3"},
               {"video/QuickTime", "mov"},
               {"image/jpeg", "jpeg"},
               {"video/mp4;codecs=avc1", "mp4"},
               {"nonsense", ""}};
  for (const Case& c : cases) EXPECT_EQ(Filtering::ContainerForMimeType(c.mime), c.container) << c.mime;
  Filtering filtering;
  filtering.setContainersList({{"mp4", codec("1/2/3")}});
  EXPECT_EQ(filtering.CodecForExtension("MP4"), codec("1/2/3"));
  EXPECT_EQ(filtering.CodecForExtension("mkv"), codec("0/0/0"));
}

TEST_F(MediaFilteringTest, PhotoResourcesByDLNASize) {
  Filtering filtering;
  auto lrg = resource(0, 0, 0, nullptr, "JPEG_LRG");
  auto sm = resource(0, 0, 0, nullptr, "JPEG_SM");
  auto med = resource(0, 0, 0, nullptr, "JPEG_MED");
  auto tn = resource(0, 0, 0, nullptr, "JPEG_TN");
  auto big = resource(0, 0, 0, nullptr, std::nullopt, 5000);
  auto small = resource(0, 0, 0, nullptr, std::nullopt, 300);
  auto none = resource(0, 0, 0, nullptr, std::nullopt, 0);
  struct Case {
    std::vector<std::shared_ptr<CRVNMediaItemResource>> resources;
    const char* size;
    int64_t index;
  } cases[] = {
      {{lrg, sm}, "MED", 1},          {{lrg, sm}, "LRG", 0}, {{sm, med, tn}, "LRG", 1},
      {{big, small, none}, "LRG", 1}, {{none}, "TN", 0},     {{lrg, sm}, "XL", 0},
      {{sm, med, lrg}, "", 2},        {{sm, tn}, "", 0},     {{tn, med}, "", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(filtering.indexOfResource(c.resources, c.size), c.index) << c.size;
  EXPECT_EQ(filtering.findResourceIndexWithDLNASize({sm, tn}, "LRG"), -1);
  EXPECT_EQ(filtering.findResourceWithDLNASize({sm, tn}, "TN"), tn);
  EXPECT_EQ(filtering.findResource({sm, lrg}), lrg);
  EXPECT_EQ(filtering.findResource({}), nullptr);
}

TEST_F(MediaFilteringTest, DeviceQuestions) {
  Filtering filtering;
  auto tv = std::make_shared<FakePlayer>("T", CRVNCodecArray{codec("1/1/1")}, Strings{"mp4"});
  auto local = std::make_shared<FakePlayer>("L", CRVNCodecArray{codec("2/2/2")}, Strings{"MOV"},
                                            CRVNPlayerDeviceType::Local);
  filtering.registerPlayerDevice(tv);
  filtering.registerPlayerDevice(local);

  auto video = itemWith({resource(0, 0, 0, codec("2/2/2")), resource(0, 0, 0, nullptr)});
  video->setTitle("v");
  auto photo = itemWith({resource(0, 0, 0, codec("1/1/1"))}, CRVNMediaType::Photo);
  EXPECT_EQ(filtering.titleOfPlayerDevice(*local, *video), "TV L or AirPlay");
  EXPECT_EQ(filtering.titleOfPlayerDevice(*local, *photo), "TV L");
  EXPECT_EQ(filtering.titleOfPlayerDevice(*tv, *video), "TV T");
  EXPECT_EQ(uuidsOf(filtering.playerDevicesCapableOfPlayingMediaItem(*video)), Strings{"L"});
  EXPECT_EQ(uuidsOf(filtering.playerDevicesOfType(1)), Strings{"T"});
  EXPECT_TRUE(filtering.canPlayMediaItem(*photo, *tv));
  EXPECT_FALSE(filtering.canPlayMediaItem(*photo, *local));
  EXPECT_TRUE(filtering.codecListContainsPlayableCodec({codec("9/9/9"), codec("2/2/2")}));
  EXPECT_FALSE(filtering.codecListContainsPlayableCodec({codec("9/9/9")}));

  auto byExtension = std::make_shared<CRVNMediaItem>(std::string("http://h/clip.mp4"), std::string("c"));
  EXPECT_EQ(uuidsOf(filtering.playerDevicesCapableOfPlayingMediaItem(*byExtension, 1)), Strings{"T"});
  EXPECT_TRUE(Filtering::CanPlayContainer("mov", *local));
  auto mov = std::make_shared<CRVNMediaItem>(std::string("http://h/clip.mov"), std::string("c"));
  FakePlayer anyCodec("N", {}, {"MOV"});
  EXPECT_TRUE(filtering.CanPlayMediaItemByExt(*mov, anyCodec));
  EXPECT_FALSE(filtering.CanPlayMediaItemByExt(*mov, *local));  // its codecs fit no resource
  FakePlayer mp4Only("M", {}, {"mp4"});
  EXPECT_FALSE(filtering.CanPlayMediaItemByExt(*mov, mp4Only));
}

TEST_F(MediaFilteringTest, ListFiltersAndQueries) {
  Filtering filtering;
  auto playable = itemWith({resource(0, 0, 0, codec("1/1/1"))});
  playable->setTitle("Red Apple");
  auto other = itemWith({resource(0, 0, 0, codec("3/3/3"))});
  other->setTitle("Green Pear");
  auto folder = itemWith({}, CRVNMediaType::Container);
  folder->setTitle("Folder");
  CRVNMediaItemList list;
  for (const auto& item : {playable, other, folder}) list.addItem(item);

  filtering.filterForCurrentDevices(list);  // nothing registered: everything
  EXPECT_EQ(list.deviceMediaItemList()->size(), 3u);

  filtering.registerPlayerDevice(std::make_shared<FakePlayer>("T", CRVNCodecArray{codec("1/1/1")}));
  struct Case {
    int32_t mode;
    bool withContainers;
    CRVNMediaItemList::ItemArray expected;
  } cases[] = {
      {0, false, {playable}},
      {0, true, {playable, folder}},
      {2, false, {playable, other, folder}},
      {1, false, {}},
  };
  for (const Case& c : cases) {
    list.setFilterBy(c.mode);
    filtering.filterForCurrentDevices(list, c.withContainers);
    EXPECT_EQ(*list.deviceMediaItemList(), c.expected) << c.mode << c.withContainers;
  }

  list.setDeviceMediaItemList(CRVNMediaItemList::ItemArray{playable, other});
  auto titleContains = [](const std::string& word, const std::shared_ptr<CRVNMediaItem>& item) {
    return item->title() && item->title()->find(word) != std::string::npos;
  };
  filtering.filterMatchingQuery(list, std::string("Pear Plum"), titleContains);
  EXPECT_EQ(*list.searchMediaItemList(), CRVNMediaItemList::ItemArray{other});
  filtering.filterMatchingQuery(list, std::string(""), titleContains);
  EXPECT_EQ(list.searchMediaItemList()->size(), 2u);
  filtering.filterMatchingQuery(list, std::nullopt, titleContains);
  EXPECT_TRUE(list.searchMediaItemList()->empty());

  FakePlayer tv("T", {codec("1/1/1")});
  std::vector<size_t> seen;
  filtering.filterMediaList(list, tv, true, [&](const auto&, size_t index, bool*) { seen.push_back(index); });
  EXPECT_EQ(seen, (std::vector<size_t>{0, 2}));
}

}  // namespace
}  // namespace crvn
