#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "app/ui/InstanceSocketFolder.h"
#include "app/ui/SingleInstance.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/support/OtherUserSocket.h"
#include "tests/support/SharedTemporaryFolder.h"
#include "tests/support/TempHome.h"

using namespace crvn;
namespace fs = std::filesystem;

namespace {

// A later launch, from a thread of its own while this one runs the programs'
// loop; its answer.
bool launchWhileRunning(const QString& path) {
  auto launch = std::async(std::launch::async, [path] { return SingleInstance::handOverToRunningInstance(path); });
  EXPECT_TRUE(test::processEventsUntil(
      [&] { return launch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return launch.get();
}

// A folder that every user can write into, as the shared temporary folder is.
void openToAllUsers(const fs::path& folder) {
  fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
}

mode_t accessBits(const fs::path& path) {
  struct stat found {};
  return ::lstat(path.c_str(), &found) == 0 ? found.st_mode & 0777 : 0;
}

}  // namespace

TEST(SingleInstanceTest, ALaterLaunchReachesTheRunningOne) {
  test::guiApplication();
  test::TempDir folder;
  const QString path = QString::fromStdString((folder.path() / "instance.socket").string());
  EXPECT_FALSE(SingleInstance::handOverToRunningInstance(path));

  int reopened = 0;
  {
    SingleInstance running;
    ASSERT_TRUE(running.listen([&] { ++reopened; }, path));
    EXPECT_TRUE(launchWhileRunning(path));
    EXPECT_EQ(reopened, 1);
    EXPECT_TRUE(launchWhileRunning(path));
    EXPECT_EQ(reopened, 2);
  }
  // With the program gone its socket file no longer answers; a new one takes it over.
  EXPECT_FALSE(SingleInstance::handOverToRunningInstance(path));
  SingleInstance next;
  EXPECT_TRUE(next.listen([] {}, path));
}

// A launch while the program quits (its signal taken on a thread of its own,
// before its loop has closed the socket) starts a program of its own, whose
// socket the end of the quitting one leaves in place; also while the quitting
// program's GUI thread is busy and takes no event.
TEST(SingleInstanceTest, ALaunchWhileTheProgramQuitsRunsOnItsOwn) {
  test::guiApplication();
  for (const bool guiThreadBusy : {false, true}) {
    SCOPED_TRACE(guiThreadBusy ? "GUI thread busy" : "GUI thread free");
    test::TempDir folder;
    const QString path = QString::fromStdString((folder.path() / "instance.socket").string());
    int reopened = 0;
    SingleInstance quitting;
    ASSERT_TRUE(quitting.listen([&] { ++reopened; }, path));
    std::thread([&quitting] { quitting.refuseHandOvers(); }).join();
    if (guiThreadBusy) {
      auto launch =
          std::async(std::launch::async, [path] { return SingleInstance::handOverToRunningInstance(path); });
      ASSERT_EQ(launch.wait_for(std::chrono::seconds(60)), std::future_status::ready);
      EXPECT_FALSE(launch.get());
    } else {
      EXPECT_FALSE(launchWhileRunning(path));
    }
    EXPECT_EQ(reopened, 0);

    int nextReopened = 0;
    SingleInstance next;
    ASSERT_TRUE(next.listen([&] { ++nextReopened; }, path));
    quitting.close();
    EXPECT_TRUE(launchWhileRunning(path));
    EXPECT_EQ(nextReopened, 1);
    EXPECT_EQ(reopened, 0);
  }
}

// A program of another user that listens at the socket's name, whether it
// never answers or answers as the running program does, is neither told
// anything nor believed: the launch runs on its own, and says why.
TEST(SingleInstanceTest, ALaunchHandsOverOnlyToAProgramOfItsOwnUser) {
  test::guiApplication();
  for (const auto answer : {test::OtherUserSocket::Answer::never, test::OtherUserSocket::Answer::shown}) {
    SCOPED_TRACE(answer == test::OtherUserSocket::Answer::never ? "never answers" : "answers shown");
    test::TempDir folder;
    openToAllUsers(folder.path());
    const fs::path path = folder.path() / "instance.socket";
    auto other = test::OtherUserSocket::listen(path, answer);
    if (!other) GTEST_SKIP() << "needs root, to run a program of another user";
    std::string whyNot;
    EXPECT_FALSE(SingleInstance::handOverToRunningInstance(QString::fromStdString(path.string()), &whyNot));
    EXPECT_NE(whyNot.find("the user with id " + std::to_string(test::OtherUserSocket::kUser)), std::string::npos)
        << whyNot;
  }
}

// The socket's folder is one that only this user can write into, whatever
// another user left at its name in the shared temporary folder; the folders
// passed over are named.
TEST(SingleInstanceTest, TheSocketFolderIsOnlyThisUsersOwn) {
  const bool root = ::geteuid() == 0;
  enum class Left { nothing, ownFolderOpenToAll, otherUsersFolder, otherUsersFile, linkToOwnFolder };
  const struct {
    const char* name;
    Left left;
    bool inTemporary;  // else the cache folder
  } cases[] = {
      {"nothing", Left::nothing, true},
      {"this user's folder, open to all", Left::ownFolderOpenToAll, true},
      {"another user's folder, open to all", Left::otherUsersFolder, false},
      {"another user's file", Left::otherUsersFile, false},
      {"a link to a folder of this user", Left::linkToOwnFolder, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    if (!root && (row.left == Left::otherUsersFolder || row.left == Left::otherUsersFile)) continue;
    test::TempHome home;  // no XDG_RUNTIME_DIR
    test::SharedTemporaryFolder shared;
    const fs::path name = shared.path() / ("corvanetv-" + std::to_string(::getuid()));
    switch (row.left) {
      case Left::nothing:
        break;
      case Left::ownFolderOpenToAll:
        fs::create_directory(name);
        openToAllUsers(name);
        break;
      case Left::otherUsersFolder:
        fs::create_directory(name);
        openToAllUsers(name);
        ASSERT_EQ(::chown(name.c_str(), test::OtherUserSocket::kUser, test::OtherUserSocket::kUser), 0);
        break;
      case Left::otherUsersFile:
        std::ofstream(name).put(0);
        ASSERT_EQ(::chown(name.c_str(), test::OtherUserSocket::kUser, test::OtherUserSocket::kUser), 0);
        break;
      case Left::linkToOwnFolder:
        fs::create_directory(shared.path() / "elsewhere");
        fs::create_directory_symlink(shared.path() / "elsewhere", name);
        break;
    }
    std::string note;
    const auto folder = InstanceSocketFolder::find(&note);
    ASSERT_TRUE(folder);
    const fs::path expected = row.inTemporary ? name : home.path() / ".cache/CorvaneTV";
    EXPECT_EQ(*folder, expected);
    EXPECT_EQ(accessBits(expected), 0700);
    if (row.inTemporary) {
      EXPECT_EQ(note, "");
    } else {
      EXPECT_NE(note.find(name.string() + " is not used for the hand-over socket"), std::string::npos) << note;
    }
    EXPECT_EQ(SingleInstance::socketPath().toStdString(),
              (expected / ("corvanetv-" + std::to_string(::getuid()) + ".socket")).string());
  }
}

// The session's runtime folder is taken while it is this user's alone, and
// then as it is: one open to all, whoever's, is passed over and left alone.
TEST(SingleInstanceTest, TheRuntimeFolderIsTakenOnlyWhileItIsThisUsersOwn) {
  enum class Runtime { own, ownOpenToAll, othersOpenToAll, linkToOthers };
  const struct {
    const char* name;
    Runtime runtime;
  } cases[] = {
      {"private", Runtime::own},
      {"open to all", Runtime::ownOpenToAll},
      {"another user's, open to all", Runtime::othersOpenToAll},
      {"a link to another user's, open to all", Runtime::linkToOthers},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const bool others = row.runtime == Runtime::othersOpenToAll || row.runtime == Runtime::linkToOthers;
    if (others && ::geteuid() != 0) continue;
    test::TempHome home;
    test::SharedTemporaryFolder shared;
    const fs::path runtime = home.path() / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, row.runtime == Runtime::own ? fs::perms::owner_all : fs::perms::all);
    if (others) {
      ASSERT_EQ(::chown(runtime.c_str(), test::OtherUserSocket::kUser, test::OtherUserSocket::kUser), 0);
    }
    if (row.runtime == Runtime::linkToOthers) fs::create_directory_symlink(runtime, home.path() / "link");
    setenv("XDG_RUNTIME_DIR", (row.runtime == Runtime::linkToOthers ? home.path() / "link" : runtime).c_str(),
           1);
    std::string note;
    const auto folder = InstanceSocketFolder::find(&note);
    ASSERT_TRUE(folder);
    const bool taken = row.runtime == Runtime::own;
    EXPECT_EQ(*folder, taken ? runtime : shared.path() / ("corvanetv-" + std::to_string(::getuid())));
    EXPECT_EQ(note.empty(), taken) << note;
    EXPECT_EQ(accessBits(runtime), taken ? 0700 : 0777);
  }
}

// A launch finds the running program in any folder where one may listen,
// also when the first such folder has changed since that program's launch:
// another user took the name in the shared temporary folder, the program
// listens in the cache folder, and that user's folder is gone by the next
// launch, which would listen in the shared temporary folder.
TEST(SingleInstanceTest, ALaunchFindsTheRunningProgramWhereverItListens) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  test::guiApplication();
  test::TempHome home;
  test::SharedTemporaryFolder shared;
  const fs::path taken = shared.path() / ("corvanetv-" + std::to_string(::getuid()));
  fs::create_directory(taken);
  openToAllUsers(taken);
  ASSERT_EQ(::chown(taken.c_str(), test::OtherUserSocket::kUser, test::OtherUserSocket::kUser), 0);

  const QString firstPath = SingleInstance::socketPath();
  ASSERT_EQ(fs::path(firstPath.toStdString()).parent_path(), home.path() / ".cache/CorvaneTV");
  int reopened = 0;
  SingleInstance running;
  ASSERT_TRUE(running.listen([&] { ++reopened; }, firstPath));

  fs::remove_all(taken);
  const QString laterPath = SingleInstance::socketPath();
  EXPECT_EQ(fs::path(laterPath.toStdString()).parent_path(), taken);
  const auto paths = SingleInstance::socketPathsInUse();
  EXPECT_EQ(paths, (std::vector<QString>{laterPath, firstPath}));
  auto launch =
      std::async(std::launch::async, [paths] { return SingleInstance::handOverToAnyRunningInstance(paths); });
  EXPECT_TRUE(test::processEventsUntil(
      [&] { return launch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(launch.get());
  EXPECT_EQ(reopened, 1);
}

// Launches at the same moment take turns until they listen: a launch that
// waits for its turn while an earlier one is about to listen finds that one
// once it has its turn, and hands over to it.
TEST(SingleInstanceTest, LaunchesAtTheSameMomentTakeTurns) {
  test::guiApplication();
  test::TempHome home;
  test::SharedTemporaryFolder shared;
  SingleInstance first;
  ASSERT_TRUE(first.waitForTurn());
  std::atomic<bool> waiting{false};
  auto second = std::async(std::launch::async, [&waiting] {
    SingleInstance launch;
    waiting = true;
    std::string whyNot;
    const bool turn = launch.waitForTurn(&whyNot);
    return turn && SingleInstance::handOverToAnyRunningInstance();
  });
  EXPECT_TRUE(test::processEventsUntil([&] { return waiting.load(); }));
  int reopened = 0;
  ASSERT_TRUE(first.listen([&] { ++reopened; }, SingleInstance::socketPath()));
  EXPECT_TRUE(test::processEventsUntil(
      [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(second.get());
  EXPECT_EQ(reopened, 1);
  EXPECT_TRUE(fs::exists(home.path() / ".cache/CorvaneTV" / SingleInstance::kTurnFileName));
}

// The quit as the program runs it: the signal's refusal, the GUI thread's
// close, a later launch that listens then, and the last close at the end of
// the program: the later program's socket, which the file system may give
// the number of the quitting one's (gone by then), stays.
TEST(SingleInstanceTest, TheQuittingProgramsLastCloseLeavesALaterProgramsSocket) {
  test::guiApplication();
  test::TempDir folder;
  const QString path = QString::fromStdString((folder.path() / "instance.socket").string());
  SingleInstance quitting;
  ASSERT_TRUE(quitting.listen([] {}, path));
  std::thread([&quitting] { quitting.refuseHandOvers(); }).join();
  quitting.close();
  int nextReopened = 0;
  SingleInstance next;
  ASSERT_TRUE(next.listen([&] { ++nextReopened; }, path));
  quitting.close();
  EXPECT_TRUE(launchWhileRunning(path)) << "the quitting program removed the later one's socket";
  EXPECT_EQ(nextReopened, 1);
}
