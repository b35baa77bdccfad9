#pragma once

#include <optional>
#include <string>

namespace crvn {

class CRVNVersionInfo {
 public:
  // The text of the resource "RevisionNumber.txt", read once; none when missing.
  static std::optional<std::string> revision();
};

}  // namespace crvn
