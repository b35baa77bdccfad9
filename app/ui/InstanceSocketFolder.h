#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace crvn {

// The folder of the socket through which a later launch hands over to the
// running program: one that no other user can change (paths::PrivateFolder),
// so that no other user of the computer can put a socket or a file at the
// socket's name. In order: $XDG_RUNTIME_DIR; "<$TMPDIR or /tmp>/corvanetv-<uid>",
// made for the purpose; "<cache folder>/CorvaneTV".
class InstanceSocketFolder {
 public:
  // None when no such folder can be had. `note` (when given) tells why a
  // folder was passed over, or is left empty.
  static std::optional<std::filesystem::path> find(std::string* note = nullptr);

  // Every folder of that order where a program of this user may listen: each
  // one that no other user can change as it is now. The order's first such
  // folder may have changed since the running program was launched (another
  // user's folder at a name, removed since).
  static std::vector<std::filesystem::path> foldersInUse();
};

}  // namespace crvn
