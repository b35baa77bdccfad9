#include "platform/http/HTTPMessage.h"

#include <algorithm>
#include <cctype>

namespace crvn {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool isClean(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

void HTTPMessage::setHeader(std::string name, std::string value) {
  for (auto& line : headers_) {
    if (sameName(line.first, name)) {
      line = {std::move(name), std::move(value)};
      return;
    }
  }
  headers_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> HTTPMessage::header(std::string_view name) const {
  for (const auto& line : headers_)
    if (sameName(line.first, name)) return line.second;
  return std::nullopt;
}

std::string HTTPMessage::serialized() const {
  std::string head = "HTTP/1.1 " + std::to_string(status_) + " " + reasonPhrase(status_) + "\r\n";
  for (const auto& [name, value] : headers_) {
    if (name.empty() || !isClean(name) || !isClean(value)) continue;
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  head += "\r\n";
  return head;
}

const char* HTTPMessage::reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Requested Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

}  // namespace crvn
