#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace crvn::paths {

// The folder of the program's own resources: $CRVN_RESOURCE_DIR when set,
// else "share/corvanetv" beside the executable's folder (installed layout and
// build tree alike).
std::filesystem::path resourceDirectory();
// A resource file by name, or none when it does not exist.
std::optional<std::filesystem::path> resourcePath(std::string_view name);

}  // namespace crvn::paths
