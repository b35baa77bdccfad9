#include "platform/paths/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/paths/Paths.h"

namespace crvn::paths {

namespace fs = std::filesystem;

namespace {

// One folder of the order.
struct PrivatePlace {
  fs::path named;   // as the environment names it
  fs::path path;    // without links; empty when it cannot be had
  std::string why;  // why it cannot
  bool made;        // made for the purpose: made when missing, closed to others
};

// The path with every link resolved, or none (and why).
std::optional<fs::path> withoutLinks(const fs::path& path, std::string& why) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  fs::path result(resolved);
  std::free(resolved);
  return result;
}

// Only this user or the system may rename what a folder on the way holds: one
// that others may write into must be sticky, and then belong to one of them.
std::string whyHolderIsOpen(int holder, const fs::path& path) {
  struct stat found {};
  if (::fstat(holder, &found) != 0) return path.string() + ": " + std::strerror(errno);
  if (found.st_uid != 0 && found.st_uid != ::geteuid())
    return "the folder " + path.string() + " on its way belongs to the user with id " +
           std::to_string(found.st_uid);
  if ((found.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (found.st_mode & S_ISVTX) == 0)
    return "other users can write into the folder " + path.string() + " on its way";
  return {};
}

PrivatePlace runtimePlace() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return {};
  // The session's runtime folder is used as it is: judged by what a link leads to, never changed.
  PrivatePlace place{runtime, {}, {}, false};
  if (auto real = withoutLinks(place.named, place.why)) place.path = *real;
  return place;
}

// Where no runtime folder is (a session without a login manager, su, some
// remote shells): the shared temporary folder, where another user may have
// taken the name.
PrivatePlace sharedTemporaryPlace() {
  const char* shared = std::getenv("TMPDIR");
  const fs::path base(shared && shared[0] == '/' ? shared : "/tmp");
  const std::string name = "corvanetv-" + std::to_string(::getuid());
  PrivatePlace place{base / name, {}, {}, true};
  if (auto real = withoutLinks(base, place.why)) place.path = *real / name;
  return place;
}

PrivatePlace cachePlace(bool makeHolder) {
  const fs::path cache = cachesDirectory();
  if (makeHolder) createDirectories(cache);
  PrivatePlace place{cache / "CorvaneTV", {}, {}, true};
  if (auto real = withoutLinks(cache, place.why)) place.path = *real / "CorvaneTV";
  return place;
}

// Why the place cannot be used, or empty; with `prepare`, made and closed to
// others first where the order says so.
std::string whyNotUsable(const PrivatePlace& place, bool prepare) {
  if (!place.why.empty()) return place.why;
  PrivateFolder folder(place.path,
                       prepare && place.made ? PrivateFolder::Missing::make : PrivateFolder::Missing::leave);
  if (prepare && place.made) folder.closeToOthers();
  return folder.whyNotPrivate();
}

}  // namespace

PrivateFolder::PrivateFolder(const fs::path& path, Missing missing) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();
  if (!normal.is_absolute() || !normal.has_filename()) {
    why_ = "it is not a folder's absolute path";
    return;
  }
  name_ = normal.filename();
  // Every folder on the way is opened within the one before, none through a link.
  fs::path walked = "/";
  int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  why_ = at < 0 ? std::string("/: ") + std::strerror(errno) : whyHolderIsOpen(at, walked);
  for (const auto& part : normal.parent_path().relative_path()) {
    if (!why_.empty()) break;
    walked /= part;
    const int next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(at);
    at = next;
    if (at < 0) {
      why_ = error == ENOTDIR || error == ELOOP
                 ? "the folder " + walked.string() + " on its way is not a folder"
                 : walked.string() + ": " + std::strerror(error);
    } else {
      why_ = whyHolderIsOpen(at, walked);
    }
  }
  if (!why_.empty()) {
    if (at >= 0) ::close(at);
    return;
  }
  holder_ = at;

  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  folder_ = ::openat(holder_, name_.c_str(), kFlags);
  if (folder_ < 0 && errno == ENOENT && missing == Missing::make) {
    if (::mkdirat(holder_, name_.c_str(), 0700) != 0 && errno != EEXIST) {
      why_ = std::strerror(errno);
      return;
    }
    folder_ = ::openat(holder_, name_.c_str(), kFlags);
  }
  if (folder_ < 0) {
    const int error = errno;
    struct stat named {};
    if (error == ENOTDIR || error == ELOOP)
      why_ = ::fstatat(holder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(named.st_mode)
                 ? "it is a link"
                 : "it is not a folder";
    else
      why_ = std::strerror(error);
    return;
  }
  judge();
}

PrivateFolder::~PrivateFolder() {
  if (folder_ >= 0) ::close(folder_);
  if (holder_ >= 0) ::close(holder_);
}

void PrivateFolder::judge() {
  struct stat found {};
  if (::fstat(folder_, &found) != 0) {
    why_ = std::strerror(errno);
  } else if (!S_ISDIR(found.st_mode)) {
    why_ = "it is not a folder";
  } else if (found.st_uid != ::geteuid()) {
    why_ = "it belongs to the user with id " + std::to_string(found.st_uid);
  } else if ((found.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why_ = "other users can write into it";
  } else {
    // The folder judged is the one the name leads to.
    struct stat named {};
    const bool same = ::fstatat(holder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      named.st_dev == found.st_dev && named.st_ino == found.st_ino;
    why_ = same ? std::string() : "something else took its name while it was looked at";
  }
}

void PrivateFolder::closeToOthers() {
  if (folder_ < 0) return;
  struct stat found {};
  if (::fstat(folder_, &found) == 0 && S_ISDIR(found.st_mode) && found.st_uid == ::geteuid() &&
      (found.st_mode & 077) != 0)
    ::fchmod(folder_, 0700);
  judge();
}

std::optional<fs::path> PrivateFolder::find(const PassOver& passOver) {
  for (const PrivatePlace& place : {runtimePlace(), sharedTemporaryPlace(), cachePlace(true)}) {
    if (place.named.empty()) continue;
    const std::string why = whyNotUsable(place, true);
    if (why.empty()) return place.path;
    if (passOver) passOver(place.named, why);
  }
  return std::nullopt;
}

std::vector<fs::path> PrivateFolder::foldersInUse() {
  std::vector<fs::path> folders;
  for (const PrivatePlace& place : {runtimePlace(), sharedTemporaryPlace(), cachePlace(false)})
    if (!place.named.empty() && whyNotUsable(place, false).empty()) folders.push_back(place.path);
  return folders;
}

std::optional<fs::path> PrivateFolder::cacheFolder(std::string* why) {
  const PrivatePlace place = cachePlace(true);
  std::string whyNot = whyNotUsable(place, true);
  if (why) *why = whyNot;
  if (!whyNot.empty()) return std::nullopt;
  return place.path;
}

}  // namespace crvn::paths
