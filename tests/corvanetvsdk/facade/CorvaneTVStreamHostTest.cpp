#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "corvanetvsdk/facade/CorvaneTVStreamHost.h"
#include "platform/paths/Paths.h"
#include "tests/support/OtherUserRename.h"
#include "tests/support/OtherUserSocket.h"
#include "tests/support/SharedTemporaryFolder.h"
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

// A runtime folder of another user's that everyone may write into does not
// hold the private media folder: it is made where no other user can rename
// it or put a file of its own at a served file's name.
TEST(CorvaneTVStreamHost, ThePrivateMediaFolderIsNotMadeInARuntimeFolderThatAnotherUserCanChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  TempHome home;
  SharedTemporaryFolder shared;
  TempDir place;
  std::filesystem::permissions(place.path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec);
  const auto runtime = place.path() / "run";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::all);
  ASSERT_EQ(chown(runtime.c_str(), OtherUserSocket::kUser, OtherUserSocket::kUser), 0);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  CorvaneTVStreamHost host({});
  const auto folder = host.mediaFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(std::filesystem::is_empty(runtime));
  EXPECT_EQ(folder.parent_path(), shared.path() / ("corvanetv-" + std::to_string(getuid())));
  const auto movie = folder / "media1.mp4";
  std::ofstream(movie) << "the user's video";
  const auto renamed = OtherUserRename::replace(movie, "another user's video");
  ASSERT_TRUE(renamed.has_value());
  EXPECT_FALSE(*renamed);
  std::ifstream in(movie);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's video");
}
