#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <strings.h>

#include <array>
#include <cctype>
#include <mutex>
#include <random>

namespace crvn {

namespace {

std::mutex screenMutex;
std::string currentScreenToken;
bool screenTokenRetired = false;  // no token until the next renewal

// The query of a request target or URL, without its fragment.
std::string_view queryOfTarget(std::string_view target) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return {};
  target.remove_prefix(mark + 1);
  return target.substr(0, target.find('#'));
}

}  // namespace

std::string CRVNStreamToken::make() {
  std::array<unsigned char, kLength / 2> bytes{};
  if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) {
    // No system randomness from OpenSSL: fall back to the kernel's source.
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(kLength);
  for (const unsigned char byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0xF];
  }
  return token;
}

std::string CRVNStreamToken::appendedTo(const std::string& url, std::string_view token) {
  const auto hash = url.find('#');
  std::string result = url.substr(0, hash);
  if (result.find('?') == std::string::npos)
    result += '?';
  else if (result.back() != '?' && result.back() != '&')
    result += '&';
  result.append(kQueryKey).append("=").append(token);
  if (hash != std::string::npos) result += url.substr(hash);
  return result;
}

bool CRVNStreamToken::isCarriedBy(std::string_view target, std::string_view expected) {
  if (expected.empty()) return false;
  std::string_view query = queryOfTarget(target);
  bool carried = false;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (item.size() <= kQueryKey.size() || item.substr(0, kQueryKey.size()) != kQueryKey ||
        item[kQueryKey.size()] != '=')
      continue;
    const std::string_view value = item.substr(kQueryKey.size() + 1);
    if (value.size() == expected.size() && CRYPTO_memcmp(value.data(), expected.data(), expected.size()) == 0)
      carried = true;
  }
  return carried;
}

std::string CRVNStreamToken::masked(std::string_view text) {
  // What precedes a play's secret: the token item, and the paths whose next
  // component is a context id (the screen's, an HLS stream's) or the
  // proxy's token; each also percent-encoded, as in a URL nested in another.
  static constexpr std::array<std::string_view, 12> kMarks{
      "token=", "token%3d",  "/mirror/ws/",  "%2fmirror%2fws%2f", "/mirror/", "%2fmirror%2f",
      "/hls/",  "%2fhls%2f", "/hls_native/", "%2fhls_native%2f",  "/proxy/",  "%2fproxy%2f"};
  std::string result;
  size_t from = 0;
  for (size_t i = 0; i < text.size();) {
    size_t mark = 0;
    for (const auto candidate : kMarks)
      if (candidate.size() > mark && text.size() - i >= candidate.size() &&
          strncasecmp(text.data() + i, candidate.data(), candidate.size()) == 0)
        mark = candidate.size();
    if (!mark) {
      ++i;
      continue;
    }
    size_t end = i + mark;
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end - (i + mark) > kLoggedDigits) {
      result.append(text.substr(from, i + mark + kLoggedDigits - from)).append("...");
      from = end;
    }
    i = end;
  }
  if (from == 0) return std::string(text);
  result.append(text.substr(from));
  return result;
}

std::string CRVNStreamToken::screenToken() {
  std::lock_guard lock(screenMutex);
  if (currentScreenToken.empty() && !screenTokenRetired) currentScreenToken = make();
  return currentScreenToken;
}

std::string CRVNStreamToken::renewScreenToken() {
  std::string token = make();
  std::lock_guard lock(screenMutex);
  currentScreenToken = token;
  screenTokenRetired = false;
  return token;
}

void CRVNStreamToken::retireScreenToken() {
  std::lock_guard lock(screenMutex);
  currentScreenToken.clear();
  screenTokenRetired = true;
}

}  // namespace crvn
