#include "corvanetvsdk/CRVNCommon/CRVNBase64.h"

#include <algorithm>

namespace crvn {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

uint8_t sextet(char c) {
  if (c >= 'A' && c <= 'Z') return uint8_t(c - 'A');
  if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 26);
  if (c >= '0' && c <= '9') return uint8_t(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}
}  // namespace

std::string CRVNBase64::encode(const Data& data) { return encode(data.data(), data.size()); }

std::string CRVNBase64::encode(const uint8_t* bytes, size_t length) {
  std::string out;
  if (!bytes) return out;
  out.reserve((length + 2) / 3 * 4);
  for (size_t i = 0; i < length; i += 3) {
    size_t count = std::min<size_t>(3, length - i);
    uint32_t group = uint32_t(bytes[i]) << 16;
    if (count > 1) group |= uint32_t(bytes[i + 1]) << 8;
    if (count > 2) group |= bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += count > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out += count > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

std::optional<Data> CRVNBase64::decode(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return decode(text->data(), text->size());
}

std::optional<Data> CRVNBase64::decode(const char* characters, size_t length) {
  if (length == 0) return Data();
  if (!characters || length % 4 != 0) return std::nullopt;
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(characters[i]) > 0x7F) return std::nullopt;
  while (length > 0 && characters[length - 1] == '=') --length;
  Data out(length * 3 / 4);
  size_t written = 0;
  for (size_t i = 0; i < length; i += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) group = group << 6 | (i + k < length ? sextet(characters[i + k]) : 0);
    for (int shift = 16; shift >= 0 && written < out.size(); shift -= 8) out[written++] = uint8_t(group >> shift);
  }
  return out;
}

}  // namespace crvn
