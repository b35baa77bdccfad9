#include "corvanetvsdk/CRVNModel/CRVNPlayerCapabilitiesCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "corvanetvsdk/CRVNModel/CRVNCodec.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "platform/values/PropertyList.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

// A player device that is no renderer record.
class FakePlayerDevice : public CRVNPlayerDevice {
 public:
  explicit FakePlayerDevice(CRVNPlayerDeviceType type) : _type(type) {}
  std::optional<std::string> name() const override { return "fake"; }
  std::optional<std::string> uuid() const override { return "fake-uuid"; }
  CRVNCodecArray supportedCodecs() const override { return {}; }
  std::optional<std::vector<std::string>> supportedContainers() const override { return std::nullopt; }
  std::optional<std::vector<std::string>> supportedProtocols() const override { return std::nullopt; }
  CRVNPlayerDeviceType deviceType() const override { return _type; }
  Value protocolInfo() const override { return {}; }

 private:
  CRVNPlayerDeviceType _type;
};

CRVNRendererDevice& withAlias(CRVNRendererDevice& device, std::optional<std::string> alias) {
  device.setAlias(std::move(alias));
  return device;
}

class CRVNPlayerCapabilitiesCacheTest : public ::testing::Test {
 protected:
  CRVNPlayerCapabilitiesCacheTest() { setenv("CRVN_RESOURCE_DIR", resources.path().c_str(), 1); }
  ~CRVNPlayerCapabilitiesCacheTest() override { unsetenv("CRVN_RESOURCE_DIR"); }

  static void writeList(const std::filesystem::path& path, const Value& list) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << writeXmlPropertyList(list);
  }
  void writeBundleList(const Value& list) { writeList(resources.path() / "CodecCache.plist", list); }

  test::TempHome home;
  test::TempDir resources;
};

TEST_F(CRVNPlayerCapabilitiesCacheTest, DeviceNames) {
  CRVNPlayerCapabilitiesCache cache;
  CRVNRendererDevice samsung, unnamed;
  EXPECT_EQ(cache.playerDeviceName(FakePlayerDevice(CRVNPlayerDeviceType::Local)), "iDevice");
  EXPECT_EQ(cache.playerDeviceName(FakePlayerDevice(CRVNPlayerDeviceType::Renderer)), "Unknown");
  EXPECT_EQ(cache.playerDeviceName(FakePlayerDevice(static_cast<CRVNPlayerDeviceType>(9))), "Unknown");
  EXPECT_EQ(cache.playerDeviceName(withAlias(samsung, "SamsungTV")), "SamsungTV");
  EXPECT_EQ(cache.playerDeviceName(unnamed), "Unsupported");

  cache.setAliasResolver([](const CRVNRendererDevice& device) -> std::optional<std::string> {
    return device.alias() ? std::nullopt : std::optional<std::string>("Derived");
  });
  EXPECT_EQ(cache.playerDeviceName(unnamed), "Derived");
  EXPECT_EQ(cache.playerDeviceName(samsung), "Unsupported");
}

TEST_F(CRVNPlayerCapabilitiesCacheTest, ReadsTheBundleList) {
  writeBundleList(Dict{{"SamsungTV", Dict{{"codecs", Array{"0/0/0", "1/2/3"}}}}});
  CRVNPlayerCapabilitiesCache cache;
  CRVNRendererDevice samsung;
  withAlias(samsung, "SamsungTV");
  EXPECT_EQ(cache.codecsForPlayerDevice(samsung),
            (CRVNCodecArray{CRVNCodec::codecWithServerString("0/0/0"), CRVNCodec::codecWithServerString("1/2/3")}));
  EXPECT_EQ(cache.containersForPlayerDevice(samsung), std::nullopt);
  EXPECT_EQ(cache.protocolsForPlayerDevice(samsung), std::nullopt);
}

TEST_F(CRVNPlayerCapabilitiesCacheTest, LibraryCopyComesFirst) {
  writeBundleList(Dict{{"SonyTV", Dict{{"containers", Array{"mkv"}}}}});
  writeList(CRVNPlayerCapabilitiesCache::libraryCachePath(), Dict{{"SonyTV", Dict{{"containers", Array{"mp4"}}}}});
  CRVNPlayerCapabilitiesCache cache;
  CRVNRendererDevice sony;
  EXPECT_EQ(cache.containersForPlayerDevice(withAlias(sony, "SonyTV")), std::vector<std::string>{"mp4"});
}

TEST_F(CRVNPlayerCapabilitiesCacheTest, WithoutAStoredListUpdatesAreKept) {
  CRVNPlayerCapabilitiesCache cache;
  CRVNRendererDevice cast;
  withAlias(cast, "CAST");
  EXPECT_TRUE(cache.codecsForPlayerDevice(cast).empty());
  cache.updateCodecs({"1/2/3", "garbage"}, cast);
  cache.updateProtocols({"http-get"}, cast);
  EXPECT_EQ(cache.codecsForPlayerDevice(cast), CRVNCodecArray{CRVNCodec::codecWithServerString("1/2/3")});
  EXPECT_EQ(cache.protocolsForPlayerDevice(cast), std::vector<std::string>{"http-get"});
}

TEST_F(CRVNPlayerCapabilitiesCacheTest, UnreadableListsStartEmpty) {
  const std::string bad[] = {"not a property list", "<plist><array><string>x</string></array></plist>"};
  for (const auto& text : bad) {
    std::ofstream(resources.path() / "CodecCache.plist") << text;
    CRVNPlayerCapabilitiesCache cache;
    EXPECT_TRUE(cache.cachedValueForPlayerDeviceWithName("x", "codecs").isNull());
  }
}

TEST_F(CRVNPlayerCapabilitiesCacheTest, NewNameGetsAnEntryOfOneKind) {
  writeBundleList(Dict{{"SamsungTV", Dict{{"codecs", Array{"0/0/0"}}}}});
  CRVNPlayerCapabilitiesCache cache;
  CRVNRendererDevice lg;
  cache.updateContainers({"mp4", "ts"}, withAlias(lg, "LGDLNATV"));
  EXPECT_EQ(cache.containersForPlayerDevice(lg), (std::vector<std::string>{"mp4", "ts"}));
  EXPECT_TRUE(cache.cachedValueForPlayerDeviceWithName("LGDLNATV", "codecs").isNull());
  EXPECT_FALSE(cache.cachedValueForPlayerDeviceWithName("SamsungTV", "codecs").isNull());
}

TEST_F(CRVNPlayerCapabilitiesCacheTest, NamesWithDotsStayOneEntry) {
  CRVNPlayerCapabilitiesCache cache;
  cache.setCacheValue(Array{"mp4"}, "Vendor.TV", "containers");
  cache.setCacheValue(Array{"0/0/0"}, "Vendor.TV", "codecs");
  EXPECT_EQ(cache.cachedValueForPlayerDeviceWithName("Vendor.TV", "containers"), Value(Array{"mp4"}));
  EXPECT_EQ(cache.cachedValueForPlayerDeviceWithName("Vendor.TV", "codecs"), Value(Array{"0/0/0"}));
  EXPECT_EQ(CRVNPlayerCapabilitiesCache::keyPathForPlayerDeviceWithName("Vendor.TV", "codecs"), "Vendor.TV.codecs");
}

TEST_F(CRVNPlayerCapabilitiesCacheTest, KeepsAtMostTheCapOfNamesForgettingTheOldest) {
  CRVNPlayerCapabilitiesCache cache;
  const size_t cap = CRVNPlayerCapabilitiesCache::kMaxCachedPlayerDevices;
  for (size_t i = 0; i < cap; ++i) cache.setCacheValue(Array{"mp4"}, "TV" + std::to_string(i), "containers");
  cache.setCacheValue(Array{"0/0/0"}, "TV0", "codecs");  // an update of a known name forgets nothing
  EXPECT_FALSE(cache.cachedValueForPlayerDeviceWithName("TV0", "containers").isNull());
  cache.setCacheValue(Array{"mp4"}, "Newcomer", "containers");
  EXPECT_TRUE(cache.cachedValueForPlayerDeviceWithName("TV0", "codecs").isNull());
  EXPECT_FALSE(cache.cachedValueForPlayerDeviceWithName("TV1", "containers").isNull());
  EXPECT_FALSE(cache.cachedValueForPlayerDeviceWithName("Newcomer", "containers").isNull());

  ASSERT_TRUE(cache.writeCache());
  auto stored = parsePropertyList([] {
    std::ifstream in(CRVNPlayerCapabilitiesCache::libraryCachePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  ASSERT_TRUE(stored && stored->asDict());
  EXPECT_EQ(stored->asDict()->size(), cap);
}

TEST_F(CRVNPlayerCapabilitiesCacheTest, WrittenCacheIsReadBack) {
  {
    CRVNPlayerCapabilitiesCache cache;
    CRVNRendererDevice roku;
    cache.updateCodecs({"3/2/1"}, withAlias(roku, "ROKU"));
    ASSERT_TRUE(cache.writeCache());
  }
  CRVNPlayerCapabilitiesCache reread;
  EXPECT_EQ(reread.cachedValueForPlayerDeviceWithName("ROKU", "codecs"), Value(Array{"3/2/1"}));
}

}  // namespace
}  // namespace crvn
