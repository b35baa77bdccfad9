#pragma once

#include <string>
#include <string_view>

namespace crvn {

// The authentication tag of a local HLS wrapper URL: a keyed digest
// (HMAC-SHA-256, truncated to 128 bits, lower-case hexadecimal) of the remote
// URL under a random key made once per process. Only URLs that this process
// wrapped carry a valid tag, so the wrapper fetches nothing a client made up.
class CRVNHLSWrapperTag {
 public:
  static constexpr const char* kClassName = "CRVNHLSWrapperTag";
  static constexpr size_t kTagLength = 32;  // hexadecimal digits

  static std::string tagForRemoteURL(std::string_view remoteURL);
  // Compared in constant time.
  static bool isValidTag(std::string_view tag, std::string_view remoteURL);
};

}  // namespace crvn
