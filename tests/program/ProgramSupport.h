#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TempHome.h"

namespace crvn::test {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program of this build.
inline std::filesystem::path programPath() {
  const char* build = getenv("CRVN_BUILD_DIR");
  return std::filesystem::path(build ? build : ".") / "app" / "corvanetv";
}

// A runtime folder of the private home, so that programs of parallel tests
// never meet through their single-instance socket.
inline void usePrivateRuntimeFolder(const TempHome& home) {
  const std::filesystem::path runtime = home.path() / "run";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

}  // namespace crvn::test
