#include "tests/support/TempHome.h"

#include <stdlib.h>

#include <system_error>

namespace crvn::test {

namespace {
std::filesystem::path makeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "crvn-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                                  "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
}  // namespace

TempHome::TempHome() : path_(makeTempDir()) {
  for (const char* name : kVariables) {
    const char* old = getenv(name);
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    unsetenv(name);
  }
  setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TempDir::TempDir() : path_(makeTempDir()) {}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace crvn::test
