#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace crvn {

// Digests of a text's UTF-8 bytes, written as lower-case hexadecimal.
class CRVNSecurityUtils {
 public:
  static constexpr const char* kClassName = "CRVNSecurityUtils";
  // 40 digits; none only when the digest itself fails.
  static std::optional<std::string> stringToSha1(std::string_view text);
  // 32 digits; none only when the digest itself fails.
  static std::optional<std::string> stringToMD5(std::string_view text);
};

}  // namespace crvn
