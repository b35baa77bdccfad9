#include "platform/http/HTTPRequestHead.h"

#include <algorithm>
#include <cctype>

namespace crvn {

std::optional<std::string> HTTPRequestHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (std::equal(key.begin(), key.end(), name.begin(), name.end(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return value;
  }
  return std::nullopt;
}

std::string HTTPRequestHead::headerText() const {
  std::string text = method + " " + uri + (version == 10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
  for (const auto& [key, value] : headers) text += key + ": " + value + "\r\n";
  return text + "\r\n";
}

}  // namespace crvn
