#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crvn {

// A response head as it goes on the wire: the status line and the header
// lines in the order they were set, with the exact spelling of each name.
// Names compare case-insensitively; setting a name that is present replaces
// its line in place (name spelling included).
class HTTPMessage {
 public:
  explicit HTTPMessage(int status = 200) : status_(status) {}

  int status() const { return status_; }
  void setStatus(int status) { status_ = status; }

  void setHeader(std::string name, std::string value);
  std::optional<std::string> header(std::string_view name) const;

  // "HTTP/1.1 <status> <reason>" CRLF, the header lines, CRLF. A line whose
  // name or value holds CR, LF or NUL is left out.
  std::string serialized() const;

  static const char* reasonPhrase(int status);

 private:
  int status_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace crvn
