#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/TempHome.h"

namespace crvn::test {

// $TMPDIR for one scope, pointing at a folder of its own that every user can
// write into (sticky), as the shared temporary folder is; the old value comes
// back.
class SharedTemporaryFolder {
 public:
  SharedTemporaryFolder() {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~SharedTemporaryFolder() {
    if (saved_)
      setenv("TMPDIR", saved_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  SharedTemporaryFolder(const SharedTemporaryFolder&) = delete;
  SharedTemporaryFolder& operator=(const SharedTemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<std::string> saved_;
};

}  // namespace crvn::test
