#include "app/ui/InstanceSocketFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/paths/Paths.h"

namespace crvn {

namespace {

// Makes the folder (mode 0700) unless it exists, and closes it to others
// when it is this user's own; then judges it.
std::string makePrivateFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
  struct stat found {};
  if (::lstat(folder.c_str(), &found) == 0 && S_ISDIR(found.st_mode) && found.st_uid == ::getuid() &&
      (found.st_mode & 077) != 0)
    ::chmod(folder.c_str(), 0700);
  return InstanceSocketFolder::whyNotPrivate(folder, false);
}

}  // namespace

std::string InstanceSocketFolder::whyNotPrivate(const std::filesystem::path& folder, bool followLinks) {
  struct stat found {};
  if ((followLinks ? ::stat(folder.c_str(), &found) : ::lstat(folder.c_str(), &found)) != 0)
    return std::strerror(errno);
  if (!S_ISDIR(found.st_mode)) return "it is not a folder";
  if (found.st_uid != ::getuid()) return "it belongs to the user with id " + std::to_string(found.st_uid);
  if ((found.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users can write into it";
  return {};
}

std::optional<std::filesystem::path> InstanceSocketFolder::find(std::string* note) {
  std::string notes;
  auto passOver = [&notes](const std::filesystem::path& folder, const std::string& why) {
    notes += (notes.empty() ? "" : "; ") + folder.string() + " is not used for the hand-over socket: " + why;
  };
  auto done = [&](std::optional<std::filesystem::path> folder) {
    if (note) *note = notes;
    return folder;
  };

  // The session's own runtime folder, which the login manager made for this user alone.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    const std::filesystem::path folder(runtime);
    const std::string why = whyNotPrivate(folder, true);
    if (why.empty()) return done(folder);
    passOver(folder, why);
  }
  // Without one (a session without a login manager, su, some remote shells)
  // the shared temporary folder, where another user may have taken the name.
  const char* shared = std::getenv("TMPDIR");
  const std::filesystem::path temporary =
      std::filesystem::path(shared && shared[0] == '/' ? shared : "/tmp") /
      ("corvanetv-" + std::to_string(::getuid()));
  std::string why = makePrivateFolder(temporary);
  if (why.empty()) return done(temporary);
  passOver(temporary, why);

  const std::filesystem::path cache = paths::cachesDirectory() / "CorvaneTV";
  paths::createDirectories(cache.parent_path());
  why = makePrivateFolder(cache);
  if (why.empty()) return done(cache);
  passOver(cache, why);
  return done(std::nullopt);
}

}  // namespace crvn
