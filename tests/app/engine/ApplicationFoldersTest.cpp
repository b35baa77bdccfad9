#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/engine/ApplicationFolders.h"
#include "tests/support/OtherUserRename.h"
#include "tests/support/OtherUserSocket.h"
#include "tests/support/SharedTemporaryFolder.h"
#include "tests/support/TempHome.h"

using namespace crvn;
namespace fs = std::filesystem;

namespace {

// $XDG_RUNTIME_DIR pointing at a fresh folder of the test.
class RuntimeDir {
 public:
  RuntimeDir() {
    const char* old = getenv("XDG_RUNTIME_DIR");
    if (old) saved_ = old;
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  ~RuntimeDir() {
    if (saved_.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
  }
  const fs::path& path() const { return dir_.path(); }

 private:
  test::TempDir dir_;
  std::string saved_;
};

// The process's temporary folder is made once: every test that reaches it
// shares one runtime folder, removed at exit.
const RuntimeDir& processRuntimeDir() {
  static RuntimeDir runtime;
  return runtime;
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ApplicationFolders, TemporaryFolderIsAPrivateUniqueFolderUnderTheBundleFolder) {
  const RuntimeDir& runtime = processRuntimeDir();
  const fs::path temporary = ApplicationFolders::temporaryDirectory();
  EXPECT_EQ(temporary.parent_path(), runtime.path() / "com.corvanetv.CorvaneTV");
  EXPECT_EQ(temporary.filename().string().substr(0, 5), "temp.");
  EXPECT_EQ(temporary.filename().string().size(), 11u);
  EXPECT_TRUE(fs::is_directory(temporary));
  EXPECT_EQ(modeOf(temporary), 0700u);
  EXPECT_EQ(modeOf(temporary.parent_path()), 0700u);
  EXPECT_EQ(ApplicationFolders::temporaryDirectory(), temporary);
  // Every run gets its own folder.
  const fs::path another = ApplicationFolders::makeTemporaryDirectory();
  EXPECT_NE(another, temporary);
  EXPECT_EQ(another.parent_path(), temporary.parent_path());
}

TEST(ApplicationFolders, MediaFolderIsMadeInsideTheTemporaryFolder) {
  processRuntimeDir();
  const auto media = ApplicationFolders::httpServerRootDirectory();
  ASSERT_TRUE(media.has_value());
  EXPECT_EQ(*media, ApplicationFolders::temporaryDirectory() / "MediaFiles");
  EXPECT_TRUE(fs::is_directory(*media));
  // Removed behind its back, it is made again.
  fs::remove(*media);
  EXPECT_EQ(ApplicationFolders::httpServerRootDirectory(), media);
  EXPECT_TRUE(fs::is_directory(*media));
}

TEST(ApplicationFolders, ABundleFolderOfOthersIsNotUsed) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& bundleFolder, const fs::path& root);
  };
  const Case cases[] = {
      {"writable by everyone",
       [](const fs::path& folder, const fs::path&) {
         fs::create_directory(folder);
         chmod(folder.c_str(), 0777);
       }},
      {"a link to another folder",
       [](const fs::path& folder, const fs::path& root) {
         fs::create_directory(root / "elsewhere");
         fs::create_directory_symlink(root / "elsewhere", folder);
       }},
      {"a file",
       [](const fs::path& folder, const fs::path&) { std::ofstream(folder) << "x"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeDir runtime;
    const fs::path bundleFolder = runtime.path() / "com.corvanetv.CorvaneTV";
    c.prepare(bundleFolder, runtime.path());
    const fs::path temporary = ApplicationFolders::makeTemporaryDirectory();
    EXPECT_EQ(temporary.parent_path(), runtime.path());
    EXPECT_EQ(temporary.filename().string().substr(0, 29), "com.corvanetv.CorvaneTV.temp.");
    EXPECT_EQ(modeOf(temporary), 0700u);
    EXPECT_TRUE(fs::is_directory(temporary));
    if (fs::exists(runtime.path() / "elsewhere")) {
      EXPECT_TRUE(fs::is_empty(runtime.path() / "elsewhere"));
    }
  }
}

// A runtime folder that another user can change (one of theirs open to all,
// a link to one, or this user's own left open to all by a broken session
// set-up) holds nothing of the program: its temporary and media files go
// where the hand-over socket goes, and another user who renames what it can
// on a media file's way to put a file of its own at its name gets nowhere.
TEST(ApplicationFolders, ARuntimeFolderThatAnotherUserCanChangeHoldsNothingOfTheProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  enum class Runtime { othersOpenToAll, linkToOthers, ownOpenToAll };
  const struct {
    const char* name;
    Runtime runtime;
  } cases[] = {
      {"another user's folder, open to all", Runtime::othersOpenToAll},
      {"a link to another user's folder, open to all", Runtime::linkToOthers},
      {"this user's folder, open to all", Runtime::ownOpenToAll},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    test::TempHome home;
    test::SharedTemporaryFolder shared;
    test::TempDir place;
    fs::permissions(place.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path runtime = place.path() / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::all);
    if (row.runtime != Runtime::ownOpenToAll) {
      ASSERT_EQ(chown(runtime.c_str(), test::OtherUserSocket::kUser, test::OtherUserSocket::kUser), 0);
    }
    const fs::path named = row.runtime == Runtime::linkToOthers ? place.path() / "link" : runtime;
    if (named != runtime) fs::create_directory_symlink(runtime, named);
    setenv("XDG_RUNTIME_DIR", named.c_str(), 1);

    const fs::path temporary = ApplicationFolders::makeTemporaryDirectory();
    ASSERT_FALSE(temporary.empty());
    const fs::path media = temporary / ApplicationFolders::kMediaFilesFolderName;
    ASSERT_TRUE(ApplicationFolders::ensureDirectoryExistsAtPath(media));
    EXPECT_TRUE(fs::is_empty(runtime));
    EXPECT_EQ(temporary.parent_path(),
              shared.path() / ("corvanetv-" + std::to_string(getuid())) / "com.corvanetv.CorvaneTV");
    EXPECT_EQ(modeOf(temporary.parent_path().parent_path()), 0700u);

    const fs::path movie = media / "media1.mp4";
    std::ofstream(movie) << "the user's video";
    const auto renamed = test::OtherUserRename::replace(movie, "another user's video");
    ASSERT_TRUE(renamed.has_value());
    EXPECT_FALSE(*renamed);
    EXPECT_EQ(fileText(movie), "the user's video");
    struct stat file {};
    ASSERT_EQ(lstat(movie.c_str(), &file), 0);
    EXPECT_EQ(file.st_uid, geteuid());
  }
}

TEST(ApplicationFolders, EnsureDirectoryExistsAtPath) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& path, const fs::path& root);
    bool expected;
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&, const fs::path&) {}, true},
      {"a folder already", [](const fs::path& p, const fs::path&) { fs::create_directory(p); }, true},
      {"a file is replaced", [](const fs::path& p, const fs::path&) { std::ofstream(p) << "data"; }, true},
      {"a link is replaced, its target kept",
       [](const fs::path& p, const fs::path& root) {
         fs::create_directory(root / "target");
         std::ofstream(root / "target" / "keep") << "k";
         fs::create_directory_symlink(root / "target", p);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    const fs::path path = root.path() / "MediaFiles";
    c.prepare(path, root.path());
    EXPECT_EQ(ApplicationFolders::ensureDirectoryExistsAtPath(path), c.expected);
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::directory);
    if (fs::exists(root.path() / "target")) {
      EXPECT_TRUE(fs::exists(root.path() / "target" / "keep"));
    }
  }
  test::TempDir root;
  // Intermediate folders are not made.
  EXPECT_FALSE(ApplicationFolders::ensureDirectoryExistsAtPath(root.path() / "missing" / "MediaFiles"));
  EXPECT_FALSE(fs::exists(root.path() / "missing"));
}

TEST(ApplicationFolders, StaleTemporaryFoldersOfEarlierRunsAreRemovedAtLaunch) {
  RuntimeDir runtime;
  const fs::path bundle = runtime.path() / "com.corvanetv.CorvaneTV";
  const fs::path mine = ApplicationFolders::makeTemporaryDirectory();  // held by this process
  ASSERT_EQ(mine.parent_path(), bundle);
  fs::create_directories(mine / "MediaFiles");
  auto folder = [&](const fs::path& parent, const std::string& name, bool withFile) {
    fs::create_directory(parent / name);
    chmod((parent / name).c_str(), 0700);
    if (withFile) std::ofstream(parent / name / "left") << "x";
    return parent / name;
  };
  const fs::path crashed = folder(bundle, "temp.AAAAAA", true);  // no lock: an old run's
  const fs::path released = folder(bundle, "temp.BBBBBB", true);
  std::ofstream(released / ApplicationFolders::kLockFileName) << "";
  const fs::path held = folder(bundle, "temp.CCCCCC", true);
  std::ofstream(held / ApplicationFolders::kLockFileName) << "";
  const int holder = open((held / ApplicationFolders::kLockFileName).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const fs::path beingMade = folder(bundle, "temp.DDDDDD", false);
  const fs::path fallback = folder(runtime.path(), "com.corvanetv.CorvaneTV.temp.EEEEEE", true);
  const fs::path unrelated = folder(bundle, "keep.FFFFFF", true);
  fs::create_directory(runtime.path() / "outside");
  std::ofstream(runtime.path() / "outside" / "precious") << "x";
  fs::create_directory_symlink(runtime.path() / "outside", bundle / "temp.GGGGGG");

  ApplicationFolders::removeStaleTemporaryDirectories();
  EXPECT_FALSE(fs::exists(crashed));
  EXPECT_FALSE(fs::exists(released));
  EXPECT_FALSE(fs::exists(fallback));
  EXPECT_TRUE(fs::exists(mine / "MediaFiles"));
  EXPECT_TRUE(fs::exists(held / "left"));
  EXPECT_TRUE(fs::exists(beingMade));
  EXPECT_TRUE(fs::exists(unrelated / "left"));
  EXPECT_TRUE(fs::exists(runtime.path() / "outside" / "precious"));
  close(holder);
}

// Last: it removes the folder the tests above share.
TEST(ApplicationFolders, TheTemporaryFolderIsRemovedAtQuit) {
  processRuntimeDir();
  const auto media = ApplicationFolders::httpServerRootDirectory();
  ASSERT_TRUE(media.has_value());
  std::ofstream(*media / "movie.mp4") << "x";
  const fs::path temporary = ApplicationFolders::temporaryDirectory();
  ApplicationFolders::removeTemporaryDirectory();
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(fs::exists(temporary.parent_path()));
}
