#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace crvn {

// The folder of the socket through which a later launch hands over to the
// running program: one that only this user can write into, so that no other
// user of the computer can put a socket or a file at the socket's name.
// In order: $XDG_RUNTIME_DIR; "<$TMPDIR or /tmp>/corvanetv-<uid>", made for
// the purpose; "<cache folder>/CorvaneTV".
class InstanceSocketFolder {
 public:
  // None when no such folder can be had. `note` (when given) tells why a
  // folder was passed over, or is left empty.
  static std::optional<std::filesystem::path> find(std::string* note = nullptr);

  // Why no other user must be trusted with the folder, or empty when none
  // but this user can write into it. `followLinks`: a link is judged by its
  // target (else a link is refused).
  static std::string whyNotPrivate(const std::filesystem::path& folder, bool followLinks);
};

}  // namespace crvn
