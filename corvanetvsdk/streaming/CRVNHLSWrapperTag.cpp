#include "corvanetvsdk/streaming/CRVNHLSWrapperTag.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <random>

namespace crvn {

namespace {

using Key = std::array<uint8_t, 32>;

const Key& processKey() {
  static const Key key = [] {
    Key made{};
    if (RAND_bytes(made.data(), int(made.size())) != 1) {
      // No system randomness from OpenSSL: fall back to the kernel's source.
      std::random_device device;
      for (auto& byte : made) byte = uint8_t(device());
    }
    return made;
  }();
  return key;
}

}  // namespace

std::string CRVNHLSWrapperTag::tagForRemoteURL(std::string_view remoteURL) {
  const Key& key = processKey();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), int(key.size()),
            reinterpret_cast<const unsigned char*>(remoteURL.data()), remoteURL.size(), digest, &length) ||
      length * 2 < kTagLength)
    return {};  // never matches: a tag is never empty
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string tag;
  tag.reserve(kTagLength);
  for (size_t i = 0; i < kTagLength / 2; ++i) {
    tag += kDigits[digest[i] >> 4];
    tag += kDigits[digest[i] & 0x0f];
  }
  return tag;
}

bool CRVNHLSWrapperTag::isValidTag(std::string_view tag, std::string_view remoteURL) {
  const std::string expected = tagForRemoteURL(remoteURL);
  return !expected.empty() && tag.size() == expected.size() &&
         CRYPTO_memcmp(tag.data(), expected.data(), expected.size()) == 0;
}

}  // namespace crvn
