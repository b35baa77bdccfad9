#include "app/engine/ApplicationFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "platform/paths/Paths.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

// A real folder (not a link) of this user that nobody else may write to.
bool isOwnPrivateFolder(const std::filesystem::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::filesystem::path makeUniqueFolder(const std::filesystem::path& templatePath) {
  std::string text = templatePath.string();
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return {};
  return std::filesystem::path(buffer.data());
}

}  // namespace

std::filesystem::path ApplicationFolders::temporaryDirectory() {
  static const std::filesystem::path directory = makeTemporaryDirectory();
  return directory;
}

std::filesystem::path ApplicationFolders::makeTemporaryDirectory() {
  const std::filesystem::path root = paths::temporaryDirectory();
  const std::filesystem::path bundleFolder = root / CRVNSettings::kBundleIdentifier;
  mkdir(bundleFolder.c_str(), 0700);
  if (isOwnPrivateFolder(bundleFolder)) {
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
