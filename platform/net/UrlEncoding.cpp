#include "platform/net/UrlEncoding.h"

#include <algorithm>

namespace crvn {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool isAllowed(unsigned char c, UrlCharacterSet set) {
  switch (set) {
    case UrlCharacterSet::QueryValue:
      return isUnreserved(c);
    case UrlCharacterSet::UrlQueryAllowed:
      return isUnreserved(c) || std::string_view("!$&'()*+,;=:@/?").find(char(c)) != std::string_view::npos;
    case UrlCharacterSet::Legacy:
      return c > 0x20 && c < 0x7F && std::string_view("\"#%<>[\\]^`{|}").find(char(c)) == std::string_view::npos;
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string percentEncode(std::string_view text, UrlCharacterSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isAllowed(c, set)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The runs between escapes are copied whole: a peer's path may be long.
  for (size_t i = 0; i < text.size();) {
    const size_t escape = text.find('%', i);
    out.append(text.substr(i, escape - i));
    if (escape == std::string_view::npos) break;
    if (text.size() - escape < 3) return std::nullopt;
    const int high = hexValue(text[escape + 1]);
    const int low = hexValue(text[escape + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i = escape + 3;
  }
  return out;
}

std::string_view pathOfRequestTarget(std::string_view uri) {
  // find_first_of("?#") would call memchr for each byte of a long path.
  return uri.substr(0, std::min(uri.find('?'), uri.find('#')));
}

}  // namespace crvn
