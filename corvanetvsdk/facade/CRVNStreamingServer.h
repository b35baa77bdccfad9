#pragma once

#include <optional>
#include <string>
#include <system_error>

namespace crvn {

// What the service manager and the movie-player observer use of the HTTP
// streaming server (CRVNHTTPServer). The base does nothing: it stands in
// until the streaming server is installed through CRVNNeighbours.
class CRVNStreamingServer {
 public:
  virtual ~CRVNStreamingServer() = default;
  // `start:`: binds the first free port from 8080 to 8090 with the core's
  // document root and builds the URL; false leaves the reason in `error`.
  virtual bool start(std::error_code& error) {
    error = std::make_error_code(std::errc::not_supported);
    return false;
  }
  virtual void stop() {}
  // "http://<Wi-Fi address>:<port>"; none before a successful start.
  virtual std::optional<std::string> serverURL() const { return std::nullopt; }
  // The folder under which file requests are answered from now on.
  virtual void setDocumentRoot(const std::string& /*path*/) {}
  // The server's URL of a file under the document root or in the bundle; none otherwise.
  virtual std::optional<std::string> URLForLocalPath(const std::string& /*path*/) { return std::nullopt; }
  // The file at that absolute path is no longer served, and its transfers end.
  virtual void withdrawFile(const std::string& /*path*/) {}
};

}  // namespace crvn
