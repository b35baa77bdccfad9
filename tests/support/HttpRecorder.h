#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/TempHome.h"

namespace crvn::test {

// One request as the recorder saw it on the wire.
struct RecordedRequest {
  std::string method;
  std::string path;  // the request target, query included
  std::vector<std::pair<std::string, std::string>> headers;  // names exactly as received
  std::string body;

  // The first header of that name, compared case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpRecorderOptions {
  bool tls = false;  // serve https with a fresh self-signed certificate for 127.0.0.1
  int status = 200;
  std::string body{};
  std::vector<std::string> responseHeaders{};  // extra "Name: value" lines in every answer
};

// A real HTTP/1.1 peer (tests/peers/http_recorder.py) on 127.0.0.1 and a free
// port, answering every request with one status and body and recording each
// request. It stops with the object, or when this process goes away.
class HttpRecorder {
 public:
  explicit HttpRecorder(HttpRecorderOptions options = {});
  ~HttpRecorder();
  HttpRecorder(const HttpRecorder&) = delete;
  HttpRecorder& operator=(const HttpRecorder&) = delete;

  // True once the peer listens; otherwise error() says why it did not start.
  bool running() const { return pid_ > 0 && port_ != 0; }
  const std::string& error() const { return error_; }

  uint16_t port() const { return port_; }
  std::string baseUrl() const;  // "https://127.0.0.1:PORT" or "http://..."
  std::string caFile() const;   // the certificate to trust; empty for plain http
  std::vector<RecordedRequest> requests() const;

  // Ends the peer (SIGTERM, SIGKILL after about 5 s) and reaps it; the port
  // refuses connections afterwards. Idempotent.
  void stop();

 private:
  bool makeCertificate();
  bool start(const HttpRecorderOptions& options);

  TempDir dir_;
  bool tls_ = false;
  pid_t pid_ = -1;
  int stdinPipe_ = -1;  // the peer exits when this closes
  uint16_t port_ = 0;
  std::string error_;
};

}  // namespace crvn::test
