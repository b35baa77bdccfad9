#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace crvn::paths {

// A folder that no other user can change: this user's own, writable by
// nobody else, and reached through folders that only this user or the
// system can change, or sticky ones (as /tmp is), in which nobody renames
// what is not theirs. No other user can put a file in it or take one out,
// nor rename it, or a folder on its way, to put one of their own in its
// place. It is judged on the folders as opened, each one opened without
// following a link, never by a path that may name something else by then.
//
// The files that the program keeps for a session (the hand-over socket,
// temporary and media files) go in the first such folder of this order:
// $XDG_RUNTIME_DIR as it is; "<$TMPDIR or /tmp>/corvanetv-<uid>", made
// for the purpose; "<cache folder>/CorvaneTV", made likewise. The paths
// handed out hold no link.
class PrivateFolder {
 public:
  enum class Missing { leave, make };

  // Opens the folder at the absolute `path`; with Missing::make one that is
  // missing is made (mode 0700).
  PrivateFolder(const std::filesystem::path& path, Missing missing);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Empty when no other user can change the folder, else why they can.
  const std::string& whyNotPrivate() const { return why_; }

  // A folder of this user's own that others may write into, or read, is
  // closed to them (mode 0700): the opened folder is changed, never what its
  // name leads to by then. Then it is judged again.
  void closeToOthers();

  // Told of each folder of the order that is passed over, and why.
  using PassOver = std::function<void(const std::filesystem::path& folder, const std::string& why)>;

  // The first folder of the order that is private, the last two made and
  // closed to others as needed; none when there is none.
  static std::optional<std::filesystem::path> find(const PassOver& passOver = {});
  // Every folder of the order that is private as it is, in order: none is
  // made or changed.
  static std::vector<std::filesystem::path> foldersInUse();
  // The order's last folder, which another user cannot take from this one,
  // made and closed to others as needed; none when it is not private
  // (`why`, when given, tells why).
  static std::optional<std::filesystem::path> cacheFolder(std::string* why = nullptr);

 private:
  void judge();

  std::filesystem::path name_;  // within the folder that holds it
  int holder_ = -1;
  int folder_ = -1;
  std::string why_;
};

}  // namespace crvn::paths
