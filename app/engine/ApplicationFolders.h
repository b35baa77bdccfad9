#pragma once

#include <filesystem>
#include <optional>

namespace crvn {

// The application's own folders (the application delegate's class
// operations): the temporary folder of this process and, inside it, the
// folder of media files that the streaming server serves.
class ApplicationFolders {
 public:
  static constexpr const char* kClassName = "ApplicationFolders";
  static constexpr const char* kMediaFilesFolderName = "MediaFiles";

  // temporaryDirectory: made once per process and the same for all of it:
  // "<temporary>/<bundle identifier>/temp.XXXXXX" (mkdtemp, mode 0700), where
  // <temporary> is the first folder that no other user can change of
  // paths::PrivateFolder's order, the hand-over socket's: $XDG_RUNTIME_DIR,
  // "<$TMPDIR or /tmp>/corvanetv-<uid>", "<cache folder>/CorvaneTV". When
  // the unique folder cannot be made, the bundle-identifier folder itself.
  // A bundle-identifier folder that is not the user's own (a link, or a
  // folder of another user or writable by others) is not used: the unique
  // folder is then made directly in <temporary>. Empty when nothing could be
  // made: nothing is made in a folder that another user can change.
  static std::filesystem::path temporaryDirectory();

  // httpServerRootDirectory: "<temporary folder>/MediaFiles", made if
  // missing; none when it cannot be made.
  static std::optional<std::filesystem::path> httpServerRootDirectory();

  // ensureDirectoryExistsAtPath: creates the folder (without intermediate
  // folders) when nothing is there; replaces anything else that is not a
  // folder (a file, a link); true when a folder exists there afterwards.
  static bool ensureDirectoryExistsAtPath(const std::filesystem::path& path);

  // A fresh temporary folder, made as above on every call; the first one
  // made is the process's temporaryDirectory(). The process holds a lock on
  // each folder it made (the file kLockFileName inside) until it ends.
  static std::filesystem::path makeTemporaryDirectory();

  // At quit: removes the process's temporary folder and all it holds.
  static void removeTemporaryDirectory();
  // At launch: removes the temporary folders of this user that no running
  // process holds (left by a run that crashed or was killed), in each folder
  // of that order that no other user can change. A folder without a lock is
  // left alone while it is empty: it may be one being made.
  static void removeStaleTemporaryDirectories();

  static constexpr const char* kLockFileName = ".lock";
};

}  // namespace crvn
