#include "app/engine/ApplicationFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "platform/paths/PrivateFolder.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

// A real folder (not a link) of this user that nobody else may change.
bool isOwnPrivateFolder(const std::filesystem::path& path) {
  return paths::PrivateFolder(path, paths::PrivateFolder::Missing::leave).whyNotPrivate().empty();
}

std::filesystem::path makeUniqueFolder(const std::filesystem::path& templatePath) {
  std::string text = templatePath.string();
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return {};
  std::filesystem::path folder(buffer.data());
  // Held (the descriptor stays open) until the process ends, however it ends.
  const int lock = open((folder / ApplicationFolders::kLockFileName).c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) != 0) close(lock);
  return folder;
}

// A temporary folder of an earlier run that no process holds any more.
bool isStaleFolder(const std::filesystem::path& folder) {
  if (!isOwnPrivateFolder(folder)) return false;
  const int lock = open((folder / ApplicationFolders::kLockFileName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (lock < 0) {
    std::error_code error;
    return !std::filesystem::is_empty(folder, error) && !error;
  }
  const bool free = flock(lock, LOCK_EX | LOCK_NB) == 0;
  close(lock);
  return free;
}

void removeStaleIn(const std::filesystem::path& parent, const std::string& prefix) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 6) continue;
    if (entry.path() == ApplicationFolders::temporaryDirectory() || !isStaleFolder(entry.path())) continue;
    std::error_code removal;
    std::filesystem::remove_all(entry.path(), removal);
    CRVNLog(nullptr, format("Removed the temporary folder of an earlier run: %s", entry.path().c_str()));
  }
}

}  // namespace

std::filesystem::path ApplicationFolders::temporaryDirectory() {
  static const std::filesystem::path directory = makeTemporaryDirectory();
  return directory;
}

std::filesystem::path ApplicationFolders::makeTemporaryDirectory() {
  // Where the hand-over socket goes: a folder that no other user can change,
  // so that none can read, replace or add a file that is served to the TV.
  const auto found = paths::PrivateFolder::find([](const std::filesystem::path& folder,
                                                   const std::string& why) {
    CRVNLog(nullptr, format("WARNING: %s is not used for temporary files: %s", folder.c_str(), why.c_str()));
  });
  if (!found) {
    CRVNLog(nullptr, "ERROR: no folder of this user's own for temporary files; none are made");
    return {};
  }
  const std::filesystem::path root = *found;
  const std::filesystem::path bundleFolder = root / CRVNSettings::kBundleIdentifier;
  if (paths::PrivateFolder(bundleFolder, paths::PrivateFolder::Missing::make).whyNotPrivate().empty()) {
    std::filesystem::path unique = makeUniqueFolder(bundleFolder / "temp.XXXXXX");
    return unique.empty() ? bundleFolder : unique;
  }
  CRVNLog(nullptr, format("ERROR: the folder %s is not the user's own; it is not used", bundleFolder.c_str()));
  std::filesystem::path unique =
      makeUniqueFolder(root / (std::string(CRVNSettings::kBundleIdentifier) + ".temp.XXXXXX"));
  if (unique.empty()) {
    CRVNLog(nullptr, format("ERROR: failed to create a temporary folder in %s", root.c_str()));
  }
  return unique;
}

void ApplicationFolders::removeTemporaryDirectory() {
  const std::filesystem::path temporary = temporaryDirectory();
  // The shared bundle folder (used when no unique folder could be made) stays.
  if (temporary.empty() || temporary.filename().string().find("temp.") == std::string::npos) return;
  std::error_code error;
  std::filesystem::remove_all(temporary, error);
}

void ApplicationFolders::removeStaleTemporaryDirectories() {
  // An earlier run may have kept its folder in any of them.
  for (const std::filesystem::path& root : paths::PrivateFolder::foldersInUse()) {
    const std::filesystem::path bundleFolder = root / CRVNSettings::kBundleIdentifier;
    if (isOwnPrivateFolder(bundleFolder)) removeStaleIn(bundleFolder, "temp.");
    removeStaleIn(root, std::string(CRVNSettings::kBundleIdentifier) + ".temp.");
  }
}

std::optional<std::filesystem::path> ApplicationFolders::httpServerRootDirectory() {
  const std::filesystem::path temporary = temporaryDirectory();
  if (temporary.empty()) return std::nullopt;
  const std::filesystem::path media = temporary / kMediaFilesFolderName;
  if (!ensureDirectoryExistsAtPath(media)) {
    CRVNLog(nullptr, format("ERROR: failed to create the media folder %s", media.c_str()));
    return std::nullopt;
  }
  return media;
}

bool ApplicationFolders::ensureDirectoryExistsAtPath(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::directory) return true;
  if (status.type() != std::filesystem::file_type::not_found) std::filesystem::remove(path, error);
  mkdir(path.c_str(), 0700);
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::directory;
}

}  // namespace crvn
