#include "corvanetvsdk/CRVNCommon/CRVNSecurityUtils.h"

#include <openssl/evp.h>

#include <memory>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
std::optional<std::string> hexDigest(const EVP_MD* type, std::string_view text) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!type || !context || EVP_DigestInit_ex(context.get(), type, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), text.data(), text.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    CRVNLog(nullptr, "Digest failed");
    return std::nullopt;
  }
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += format("%02x", digest[i]);
  return hex;
}
}  // namespace

std::optional<std::string> CRVNSecurityUtils::stringToSha1(std::string_view text) {
  return hexDigest(EVP_sha1(), text);
}

std::optional<std::string> CRVNSecurityUtils::stringToMD5(std::string_view text) {
  return hexDigest(EVP_md5(), text);
}

}  // namespace crvn
