#include "platform/paths/Paths.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace crvn::paths {

namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
  const char* value = getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path xdgDirectory(const char* variable, const char* underHome) {
  if (auto path = absoluteVariable(variable)) return *path;
  return homeDirectory() / underHome;
}

std::string_view trim(std::string_view s) {
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

// The value of one "NAME=value" line of user-dirs.dirs: a quoted string (a
// backslash keeps the next character), or the bare rest of the line. Only a
// leading $HOME is expanded; anything else that is not absolute is refused.
std::optional<std::filesystem::path> userDirValue(std::string_view raw) {
  std::string value;
  if (raw.starts_with('"')) {
    bool closed = false;
    for (size_t i = 1; i < raw.size() && !closed; ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size())
        value += raw[++i];
      else if (raw[i] == '"')
        closed = true;
      else
        value += raw[i];
    }
    if (!closed) return std::nullopt;
  } else {
    value = raw;
  }
  constexpr std::string_view kHome = "$HOME";
  if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    const std::string rest = value.substr(kHome.size());
    return rest.size() > 1 ? homeDirectory() / rest.substr(1) : homeDirectory();
  }
  if (value.starts_with('/')) return std::filesystem::path(value);
  return std::nullopt;
}

std::optional<std::filesystem::path> userDir(std::string_view name) {
  constexpr std::streamsize kMaxFile = 64 * 1024;
  std::ifstream file(configDirectory() / "user-dirs.dirs", std::ios::binary);
  if (!file) return std::nullopt;
  std::string text(kMaxFile, '\0');
  file.read(text.data(), kMaxFile);
  text.resize(size_t(file.gcount()));

  std::optional<std::filesystem::path> found;  // a later line wins
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with(name)) continue;
    const std::string_view assignment = trim(line.substr(name.size()));
    if (!assignment.starts_with('=')) continue;
    if (auto path = userDirValue(trim(assignment.substr(1)))) found = std::move(path);
  }
  return found;
}

}  // namespace

std::filesystem::path homeDirectory() {
  if (const char* home = getenv("HOME"); home && *home) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
      *result->pw_dir)
    return result->pw_dir;
  return "/";
}

std::filesystem::path libraryDirectory() { return xdgDirectory("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path applicationSupportDirectory() { return xdgDirectory("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path cachesDirectory() { return xdgDirectory("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path configDirectory() { return xdgDirectory("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path documentsDirectory() {
  if (auto documents = userDir("XDG_DOCUMENTS_DIR")) return *documents;
  return homeDirectory() / "Documents";
}

std::filesystem::path videosDirectory() {
  if (auto videos = userDir("XDG_VIDEOS_DIR")) return *videos;
  return homeDirectory() / "Videos";
}

bool createDirectories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

}  // namespace crvn::paths
