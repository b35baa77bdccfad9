#include "platform/paths/Resources.h"

#include <stdlib.h>

#include <system_error>

namespace crvn::paths {

std::filesystem::path resourceDirectory() {
  if (const char* dir = getenv("CRVN_RESOURCE_DIR"); dir && *dir) return dir;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().parent_path() / "share" / "corvanetv";
}

std::optional<std::filesystem::path> resourcePath(std::string_view name) {
  auto path = resourceDirectory() / name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace crvn::paths
