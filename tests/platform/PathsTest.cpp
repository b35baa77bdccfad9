#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "platform/paths/Paths.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempHome.h"

using namespace crvn;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

}  // namespace

TEST(PathsTest, FoldersFollowTheEnvironment) {
  test::TempHome home;
  const fs::path h = home.path();

  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    std::function<fs::path()> folder;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {"library default", {}, paths::libraryDirectory, h / ".local/state"},
      {"library from XDG_STATE_HOME",
       {{"XDG_STATE_HOME", "/srv/state"}},
       paths::libraryDirectory,
       "/srv/state"},
      {"relative XDG_STATE_HOME ignored",
       {{"XDG_STATE_HOME", "state"}},
       paths::libraryDirectory,
       h / ".local/state"},
      {"empty XDG_STATE_HOME ignored", {{"XDG_STATE_HOME", ""}}, paths::libraryDirectory, h / ".local/state"},
      {"application support default", {}, paths::applicationSupportDirectory, h / ".local/share"},
      {"application support from XDG_DATA_HOME",
       {{"XDG_DATA_HOME", "/srv/data"}},
       paths::applicationSupportDirectory,
       "/srv/data"},
      {"relative XDG_DATA_HOME ignored",
       {{"XDG_DATA_HOME", "./data"}},
       paths::applicationSupportDirectory,
       h / ".local/share"},
      {"caches default", {}, paths::cachesDirectory, h / ".cache"},
      {"caches from XDG_CACHE_HOME",
       {{"XDG_CACHE_HOME", "/srv/cache"}},
       paths::cachesDirectory,
       "/srv/cache"},
      {"relative XDG_CACHE_HOME ignored",
       {{"XDG_CACHE_HOME", "cache"}},
       paths::cachesDirectory,
       h / ".cache"},
      {"config default", {}, paths::configDirectory, h / ".config"},
      {"config from XDG_CONFIG_HOME",
       {{"XDG_CONFIG_HOME", "/srv/config"}},
       paths::configDirectory,
       "/srv/config"},
      {"relative XDG_CONFIG_HOME ignored",
       {{"XDG_CONFIG_HOME", "config"}},
       paths::configDirectory,
       h / ".config"},
      {"documents default", {}, paths::documentsDirectory, h / "Documents"},
  };
  for (const Case& c : cases) {
    test::ScopedEnv env;
    for (const auto& [name, value] : c.env) env.set(name, value);
    EXPECT_EQ(c.folder(), c.expected) << c.name;
  }
}

TEST(PathsTest, HomeComesFromHomeElseThePasswordDatabase) {
  test::TempHome home;
  EXPECT_EQ(paths::homeDirectory(), home.path());
  EXPECT_EQ(paths::cachesDirectory(), home.path() / ".cache");

  test::ScopedEnv env;
  env.set("HOME", std::nullopt);
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(paths::homeDirectory(), fs::path(entry->pw_dir));
}

TEST(PathsTest, DocumentsFolderComesFromUserDirs) {
  test::TempHome home;
  const fs::path h = home.path();
  const std::vector<std::tuple<const char*, std::string, fs::path>> cases = {
      {"quoted under $HOME", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", h / "Docs"},
      {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/documents\"\n", "/srv/documents"},
      {"unquoted", "XDG_DOCUMENTS_DIR=$HOME/Plain\n", h / "Plain"},
      {"home itself", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", h},
      {"spaces around the sign", "  XDG_DOCUMENTS_DIR = \"/srv/spaced\"  \n", "/srv/spaced"},
      {"escaped quote", "XDG_DOCUMENTS_DIR=\"/srv/a\\\"b\"\n", "/srv/a\"b"},
      {"among comments and other folders",
       "# XDG_DOCUMENTS_DIR=\"/commented\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
       h / "Papers"},
      {"the later line wins", "XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"\n", "/second"},
      {"no final newline", "XDG_DOCUMENTS_DIR=\"/srv/last\"", "/srv/last"},
      {"relative value ignored", "XDG_DOCUMENTS_DIR=\"Documents2\"\n", h / "Documents"},
      {"other variables not expanded", "XDG_DOCUMENTS_DIR=\"$HOMEX/d\"\n", h / "Documents"},
      {"braced variable not expanded", "XDG_DOCUMENTS_DIR=\"${HOME}/d\"\n", h / "Documents"},
      {"unterminated quote ignored", "XDG_DOCUMENTS_DIR=\"/srv/open\n", h / "Documents"},
      {"longer name not matched", "XDG_DOCUMENTS_DIRS=\"/srv/other\"\n", h / "Documents"},
      {"empty file", "", h / "Documents"},
  };
  for (const auto& [name, contents, expected] : cases) {
    writeFile(h / ".config/user-dirs.dirs", contents);
    EXPECT_EQ(paths::documentsDirectory(), expected) << name;
  }

  fs::remove(h / ".config/user-dirs.dirs");
  EXPECT_EQ(paths::documentsDirectory(), h / "Documents") << "missing file";

  test::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (h / "elsewhere").string());
  writeFile(h / "elsewhere/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/FromXdgConfig\"\n");
  EXPECT_EQ(paths::documentsDirectory(), h / "FromXdgConfig");
}

TEST(PathsTest, VideosFolderComesFromUserDirs) {
  test::TempHome home;
  const fs::path h = home.path();
  EXPECT_EQ(paths::videosDirectory(), h / "Videos") << "missing file";
  writeFile(h / ".config/user-dirs.dirs",
            "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_VIDEOS_DIR=\"$HOME/Films\"\n");
  EXPECT_EQ(paths::videosDirectory(), h / "Films");
  EXPECT_EQ(paths::documentsDirectory(), h / "Papers");
}

TEST(PathsTest, CreateDirectoriesMakesParentsAndNeverThrows) {
  test::TempDir dir;
  const fs::path nested = dir.path() / "a/b/c";
  EXPECT_TRUE(paths::createDirectories(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(paths::createDirectories(nested));  // already there

  writeFile(dir.path() / "file", "x");
  EXPECT_FALSE(paths::createDirectories(dir.path() / "file"));
  EXPECT_FALSE(paths::createDirectories(dir.path() / "file/below"));
}
