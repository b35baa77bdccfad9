#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/paths/PrivateFolder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using paths::PrivateFolder;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;

mode_t privateFolderMode(const fs::path& path) {
  struct stat found {};
  return ::lstat(path.c_str(), &found) == 0 ? found.st_mode & 07777 : 0;
}

void makeFolder(const fs::path& path, mode_t mode, uid_t owner = ::geteuid()) {
  fs::create_directory(path);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
}

std::string sharedName() { return "corvanetv-" + std::to_string(::getuid()); }

}  // namespace

// Only a folder of this user's own that nobody else can write into, reached
// through folders that only this user or the system can change (or sticky
// ones), is private; nothing on the way is a link.
TEST(PrivateFolderTest, JudgesTheFolderAndEveryFolderOnItsWay) {
  const bool root = ::geteuid() == 0;
  enum class Close { no, yes };
  const struct {
    const char* name;
    bool needsRoot;
    // Makes what the case needs in `place` and answers the folder's path.
    fs::path (*prepare)(const fs::path& place);
    PrivateFolder::Missing missing;
    Close close;
    const char* why;  // a part of the answer; "" for a private folder
    mode_t mode;      // the folder's mode afterwards; 0: not looked at
  } cases[] = {
      {"this user's folder, closed to others", false,
       [](const fs::path& place) {
         makeFolder(place / "f", 0700);
         return place / "f";
       },
       PrivateFolder::Missing::leave, Close::no, "", 0700},
      {"this user's folder, open to all", false,
       [](const fs::path& place) {
         makeFolder(place / "f", 0777);
         return place / "f";
       },
       PrivateFolder::Missing::leave, Close::no, "other users can write into it", 0777},
      {"this user's folder, open to all, closed to others", false,
       [](const fs::path& place) {
         makeFolder(place / "f", 0777);
         return place / "f";
       },
       PrivateFolder::Missing::leave, Close::yes, "", 0700},
      {"another user's folder", true,
       [](const fs::path& place) {
         makeFolder(place / "f", 0777, kOtherUser);
         return place / "f";
       },
       PrivateFolder::Missing::make, Close::yes, "it belongs to the user with id 65534", 0777},
      {"a link to a folder of this user's own", false,
       [](const fs::path& place) {
         makeFolder(place / "target", 0700);
         fs::create_directory_symlink(place / "target", place / "f");
         return place / "f";
       },
       PrivateFolder::Missing::make, Close::yes, "it is a link", 0},
      {"a file", false,
       [](const fs::path& place) {
         std::ofstream(place / "f") << "x";
         return place / "f";
       },
       PrivateFolder::Missing::make, Close::yes, "it is not a folder", 0},
      {"missing", false, [](const fs::path& place) { return place / "f"; }, PrivateFolder::Missing::leave,
       Close::no, "No such file or directory", 0},
      {"missing, made", false, [](const fs::path& place) { return place / "f"; },
       PrivateFolder::Missing::make, Close::no, "", 0700},
      {"in a folder open to all", false,
       [](const fs::path& place) {
         makeFolder(place / "open", 0777);
         makeFolder(place / "open" / "f", 0700);
         return place / "open" / "f";
       },
       PrivateFolder::Missing::leave, Close::yes, "other users can write into the folder", 0700},
      {"in a sticky folder open to all", false,
       [](const fs::path& place) {
         makeFolder(place / "sticky", 01777);
         makeFolder(place / "sticky" / "f", 0700);
         return place / "sticky" / "f";
       },
       PrivateFolder::Missing::leave, Close::yes, "", 0700},
      {"in another user's sticky folder open to all", true,
       [](const fs::path& place) {
         makeFolder(place / "sticky", 01777, kOtherUser);
         makeFolder(place / "sticky" / "f", 0700);
         return place / "sticky" / "f";
       },
       PrivateFolder::Missing::leave, Close::yes, "on its way belongs to the user with id 65534", 0700},
      {"behind a link on its way", false,
       [](const fs::path& place) {
         makeFolder(place / "real", 0700);
         makeFolder(place / "real" / "f", 0700);
         fs::create_directory_symlink(place / "real", place / "link");
         return place / "link" / "f";
       },
       PrivateFolder::Missing::leave, Close::yes, "on its way is not a folder", 0700},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.needsRoot && !root) continue;
    test::TempDir place;
    const fs::path folder = row.prepare(place.path());
    PrivateFolder opened(folder, row.missing);
    if (row.close == Close::yes) opened.closeToOthers();
    if (std::string(row.why).empty()) {
      EXPECT_EQ(opened.whyNotPrivate(), "");
    } else {
      EXPECT_NE(opened.whyNotPrivate().find(row.why), std::string::npos) << opened.whyNotPrivate();
    }
    if (row.mode != 0) {
      EXPECT_EQ(privateFolderMode(folder), row.mode);
    }
  }
  EXPECT_NE(PrivateFolder("relative/f", PrivateFolder::Missing::make).whyNotPrivate(), "");
}

// A link put at the folder's name after it was opened, and before its mode
// is changed, is not followed: what the link leads to keeps its mode, and
// the folder is not taken for private.
TEST(PrivateFolderTest, ALinkSwappedInBeforeTheModeChangeIsNotFollowed) {
  test::TempDir place;
  const fs::path name = place.path() / "f";
  const fs::path aside = place.path() / "aside";
  const fs::path victim = place.path() / "victim";
  makeFolder(name, 0777);
  makeFolder(victim, 0777);

  PrivateFolder opened(name, PrivateFolder::Missing::make);
  EXPECT_EQ(opened.whyNotPrivate(), "other users can write into it");
  fs::rename(name, aside);
  fs::create_directory_symlink(victim, name);
  opened.closeToOthers();

  EXPECT_EQ(privateFolderMode(victim), 0777u);
  EXPECT_EQ(privateFolderMode(aside), 0700u);
  EXPECT_EQ(opened.whyNotPrivate(), "something else took its name while it was looked at");
  EXPECT_NE(PrivateFolder(name, PrivateFolder::Missing::leave).whyNotPrivate(), "");
}

// The order: the session's runtime folder while it is private as it is; else
// "corvanetv-<uid>" in the shared temporary folder, made and closed to
// others, while no other user can change it; else the cache folder. The
// folders in use are the private ones among them, none made or changed.
TEST(PrivateFolderTest, TheOrderPassesOverWhatAnotherUserCanChange) {
  const bool root = ::geteuid() == 0;
  enum class Runtime { none, privateOne, othersOpenToAll, linkToOthers, ownOpenToAll };
  enum class Shared { free, takenByOther, openWithoutSticky };
  enum class Expected { runtime, shared, cache };
  const struct {
    const char* name;
    Runtime runtime;
    Shared shared;
    Expected expected;
    const char* passedOver;  // a part of the first folder passed over's reason
  } cases[] = {
      {"a private runtime folder", Runtime::privateOne, Shared::free, Expected::runtime, ""},
      {"no runtime folder", Runtime::none, Shared::free, Expected::shared, ""},
      {"another user's runtime folder, open to all", Runtime::othersOpenToAll, Shared::free, Expected::shared,
       "it belongs to the user with id 65534"},
      {"a link to another user's folder, open to all", Runtime::linkToOthers, Shared::free, Expected::shared,
       "it belongs to the user with id 65534"},
      {"this user's runtime folder, open to all", Runtime::ownOpenToAll, Shared::free, Expected::shared,
       "other users can write into it"},
      {"the shared name taken by another user", Runtime::none, Shared::takenByOther, Expected::cache,
       "it belongs to the user with id 65534"},
      {"a shared temporary folder open to all without the sticky bit", Runtime::none,
       Shared::openWithoutSticky, Expected::cache, "other users can write into the folder"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const bool needsRoot = row.runtime == Runtime::othersOpenToAll || row.runtime == Runtime::linkToOthers ||
                           row.shared == Shared::takenByOther;
    if (needsRoot && !root) continue;
    test::TempHome home;
    test::TempDir shared;
    test::TempDir place;
    test::ScopedEnv environment;
    makeFolder(shared.path(), row.shared == Shared::openWithoutSticky ? 0777 : 01777);
    environment.set("TMPDIR", shared.path().string());
    if (row.shared == Shared::takenByOther) makeFolder(shared.path() / sharedName(), 0777, kOtherUser);
    const fs::path runtime = place.path() / "run";
    switch (row.runtime) {
      case Runtime::none:
        break;
      case Runtime::privateOne:
        makeFolder(runtime, 0700);
        break;
      case Runtime::othersOpenToAll:
      case Runtime::linkToOthers:
        makeFolder(runtime, 0777, kOtherUser);
        break;
      case Runtime::ownOpenToAll:
        makeFolder(runtime, 0777);
        break;
    }
    if (row.runtime == Runtime::linkToOthers) {
      fs::create_directory_symlink(runtime, place.path() / "link");
      environment.set("XDG_RUNTIME_DIR", (place.path() / "link").string());
    } else if (row.runtime != Runtime::none) {
      environment.set("XDG_RUNTIME_DIR", runtime.string());
    }

    EXPECT_TRUE(PrivateFolder::foldersInUse().empty() || row.runtime == Runtime::privateOne);
    std::vector<std::string> passedOver;
    const auto found =
        PrivateFolder::find([&](const fs::path&, const std::string& why) { passedOver.push_back(why); });
    const fs::path expected = row.expected == Expected::runtime  ? runtime
                              : row.expected == Expected::shared ? shared.path() / sharedName()
                                                                 : home.path() / ".cache/CorvaneTV";
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, expected);
    EXPECT_EQ(privateFolderMode(expected), 0700u);
    if (std::string(row.passedOver).empty()) {
      EXPECT_TRUE(passedOver.empty());
    } else {
      ASSERT_FALSE(passedOver.empty());
      EXPECT_NE(passedOver.front().find(row.passedOver), std::string::npos) << passedOver.front();
    }
    // A runtime folder is never changed, nor given anything.
    if (row.runtime != Runtime::none && row.runtime != Runtime::privateOne) {
      EXPECT_EQ(privateFolderMode(runtime), 0777u);
      EXPECT_TRUE(fs::is_empty(runtime));
    }
    // The folders in use: the one found, and no other that was not there before.
    const auto inUse = PrivateFolder::foldersInUse();
    ASSERT_FALSE(inUse.empty());
    EXPECT_EQ(inUse.front(), expected);
    EXPECT_EQ(inUse.size(), 1u);
  }
}

// Every folder where the program may have kept its files is in use, in the
// order's order, whichever would be found first now.
TEST(PrivateFolderTest, TheFoldersInUseAreEveryPrivateOneOfTheOrder) {
  test::TempHome home;
  test::TempDir shared;
  test::TempDir place;
  test::ScopedEnv environment;
  makeFolder(shared.path(), 01777);
  environment.set("TMPDIR", shared.path().string());
  const fs::path runtime = place.path() / "run";
  makeFolder(runtime, 0700);
  makeFolder(shared.path() / sharedName(), 0700);
  ASSERT_TRUE(PrivateFolder::cacheFolder());
  environment.set("XDG_RUNTIME_DIR", runtime.string());
  EXPECT_EQ(PrivateFolder::foldersInUse(),
            (std::vector<fs::path>{runtime, shared.path() / sharedName(), home.path() / ".cache/CorvaneTV"}));
  // One that others can write into again is no longer in use.
  ASSERT_EQ(::chmod((shared.path() / sharedName()).c_str(), 0777), 0);
  EXPECT_EQ(PrivateFolder::foldersInUse(),
            (std::vector<fs::path>{runtime, home.path() / ".cache/CorvaneTV"}));
  EXPECT_EQ(privateFolderMode(shared.path() / sharedName()), 0777u);
}
