#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace crvn::test {

// What another user of the computer (the unprivileged "nobody", uid 65534)
// can do to a file of this user's: rename the file, or the first folder on its
// way that it is allowed to rename, make folders of its own in that one's
// place down to the file's name, and leave a file of its own with `text` at
// that name. Runs in a process of that user. True when it could rename
// anything on the way, false when nothing; none when this process cannot
// become another user (not root).
class OtherUserRename {
 public:
  static std::optional<bool> replace(const std::filesystem::path& file, const std::string& text);
};

}  // namespace crvn::test
