#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/Clock.h"

namespace crvn {

// Members carry default initializers so that designated initializers may name
// any subset of them.
struct HttpRequest {
  std::string method = "GET";  // GET, HEAD, POST, PUT or another token
  std::string url{};           // http or https only; anything else fails without I/O
  // Sent with the exact spelling given ("Content-length"); a header given here
  // replaces the one the transport would add itself.
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};  // raw bytes
  Duration connectTimeout = std::chrono::seconds(10);
  Duration timeout = std::chrono::seconds(30);  // whole transfer
  size_t maxResponseBytes = 16 * 1024 * 1024;   // larger answers fail ("response too large")
  std::string caFile{};  // extra trust for https (a PEM file); empty = system store. Verification is always on.
  bool followRedirects = false;  // when on, at most 5, http/https only
};

struct HttpResponse {
  int status = 0;  // 0 when no answer arrived
  std::vector<std::pair<std::string, std::string>> headers;  // as received, of the final answer
  std::string body;
  std::string error;  // transport error text; empty when an answer arrived

  bool transportOk() const { return error.empty(); }
  bool ok() const { return transportOk() && status >= 200 && status < 300; }
  // The first header of that name, compared case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
};

// HTTP/1.1 requests over libcurl. Transfers never use a proxy. On a transport
// error the response holds only the error text.
class HttpClient {
 public:
  // Blocking, on the caller's thread.
  static HttpResponse perform(const HttpRequest& request);
  // Runs the request off the caller's thread and calls the completion exactly
  // once on a background thread (never the caller's, never the main queue).
  static void performAsync(HttpRequest request, std::function<void(HttpResponse)> completion);
};

}  // namespace crvn
