#include <gtest/gtest.h>

#include "corvanetvsdk/facade/CorvaneTVStreamHost.h"
#include "platform/paths/Paths.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;

TEST(CorvaneTVStreamHost, NeverServesTheRootHomeOrDocumentsFolderNorWhatHoldsThem) {
  TempHome home;
  std::filesystem::create_directories(paths::documentsDirectory() / "Films");
  std::filesystem::create_directories(home.path() / "media");
  std::filesystem::create_symlink(paths::documentsDirectory(), home.path() / "link-to-documents");
  struct Case {
    std::filesystem::path folder;
    bool servable;
  };
  for (const auto& [folder, servable] : std::vector<Case>{{"/", false},
                                                          {home.path(), false},
                                                          {home.path().parent_path(), false},
                                                          {paths::documentsDirectory(), false},
                                                          {home.path() / "link-to-documents", false},
                                                          {home.path() / "missing", false},
                                                          {paths::documentsDirectory() / "Films", true},
                                                          {home.path() / "media", true}})
    EXPECT_EQ(CorvaneTVStreamHost::isServableFolder(folder), servable) << folder;
}

TEST(CorvaneTVStreamHost, WithoutAnApplicationFolderTheMediaFolderIsAPrivateOneMadeOnce) {
  TempHome home;
  CorvaneTVStreamHost host({});
  const auto folder = host.mediaFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(host.mediaFolder(), folder);
  EXPECT_TRUE(CorvaneTVStreamHost::isServableFolder(folder));
  const auto permissions = std::filesystem::status(folder).permissions();
  EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  std::filesystem::remove(folder);
}

TEST(CorvaneTVStreamHost, AnApplicationFolderThatMayNotBeServedIsReplacedByThePrivateOne) {
  TempHome home;
  CorvaneTVStreamHost host(paths::homeDirectory());
  const auto folder = host.mediaFolder();
  EXPECT_NE(folder, paths::homeDirectory());
  EXPECT_TRUE(CorvaneTVStreamHost::isServableFolder(folder));
  std::filesystem::remove(folder);
}
