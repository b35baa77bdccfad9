#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "corvanetvsdk/CRVNCommon/CRVNResourceManager.h"
#include "platform/paths/Paths.h"
#include "platform/values/PropertyList.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {
class ResourceManagerTest : public testing::Test {
 protected:
  void SetUp() override { setenv("CRVN_RESOURCE_DIR", bundle_.path().c_str(), 1); }
  void TearDown() override { unsetenv("CRVN_RESOURCE_DIR"); }
  void writeBundled(const std::string& name, const std::string& bytes) {
    std::ofstream(bundle_.path() / name, std::ios::binary) << bytes;
  }
  CRVNResourceManager& manager = CRVNResourceManager::sharedResourceManager();
  test::TempHome home_;
  test::TempDir bundle_;
};
}  // namespace

TEST_F(ResourceManagerTest, PathsLieInTheUsersFolders) {
  EXPECT_EQ(manager.pathForResourceInLibrary("RendererCapabilities", "plist"),
            paths::libraryDirectory() / "CorvaneTV" / "RendererCapabilities.plist");
  EXPECT_EQ(manager.pathForResourceInDocuments("devicesFailed", "plist"),
            paths::documentsDirectory() / "devicesFailed.plist");
  EXPECT_EQ(manager.pathForResourceInLibrary("CodecCache", "").filename(), "CodecCache");
}

TEST_F(ResourceManagerTest, APropertyListIsReadFromTheBundleUntilTheLibraryHasItsOwnCopy) {
  Dict bundled{{"version", 3}, {"Aliases", Dict{{"^KD-", "SONY"}}}};
  writeBundled("RendererCapabilities.plist", writeXmlPropertyList(Value(bundled)));
  EXPECT_EQ(manager.propertyListWithContentsOfResource("RendererCapabilities"), Value(bundled));

  Dict updated{{"version", 4}};
  ASSERT_TRUE(manager.updateResource("RendererCapabilities", Value(updated)));
  auto path = manager.pathForResourceInLibrary("RendererCapabilities", "plist");
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes.substr(0, 8), "bplist00");
  EXPECT_EQ(manager.propertyListWithContentsOfResource("RendererCapabilities"), Value(updated));
  // No temporary files are left beside the copy.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path.parent_path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(ResourceManagerTest, MissingOrUnparsableListsGiveNone) {
  EXPECT_FALSE(manager.propertyListWithContentsOfResource("Nothing"));
  writeBundled("Broken.plist", "<plist><dict><key>a</key>");
  EXPECT_FALSE(manager.propertyListWithContentsOfResource("Broken"));
  // A null list cannot be serialised: nothing is written.
  EXPECT_FALSE(manager.updateResource("Empty", Value()));
  EXPECT_FALSE(std::filesystem::exists(manager.pathForResourceInLibrary("Empty", "plist")));
}

TEST_F(ResourceManagerTest, DataComesFromTheLibraryCopyThenTheBundle) {
  EXPECT_FALSE(manager.dataFromResource("notes", "txt"));
  writeBundled("notes.txt", "bundled");
  EXPECT_EQ(manager.dataFromResource("notes", "txt"), Data({'b', 'u', 'n', 'd', 'l', 'e', 'd'}));
  ASSERT_TRUE(manager.updateResource("notes", "txt", Data{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(manager.dataFromResource("notes", "txt"), Data({'m', 'i', 'n', 'e'}));
  ASSERT_TRUE(manager.updateResource("notes", "txt", Data{}));
  EXPECT_EQ(manager.dataFromResource("notes", "txt"), Data());
}
