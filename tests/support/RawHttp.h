#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crvn::test {

// One HTTP response as it came off the wire.
struct RawHttpResponse {
  int status = 0;
  std::string head;  // status line and header lines, up to the blank line
  std::vector<std::pair<std::string, std::string>> headers;  // names exactly as sent
  std::string body;                                          // as sent (chunked coding not undone)

  std::optional<std::string> header(std::string_view name) const;
  // The names of the header lines, in order.
  std::vector<std::string> headerNames() const;
};

// A plain TCP client on 127.0.0.1 for checking exact server output. Reads
// give up after ten seconds of silence so that a broken server fails a test
// instead of hanging it.
class RawHttpConnection {
 public:
  explicit RawHttpConnection(uint16_t port);
  // From the given loopback source address ("127.0.0.2"), to 127.0.0.1.
  RawHttpConnection(uint16_t port, const std::string& sourceAddress);
  // From the source address to the target address (both dotted IPv4).
  RawHttpConnection(uint16_t port, const std::string& sourceAddress, const std::string& targetAddress);
  ~RawHttpConnection();
  RawHttpConnection(const RawHttpConnection&) = delete;
  RawHttpConnection& operator=(const RawHttpConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // Closes the sending direction only.
  void shutdownWrite();
  // Everything until the server closes.
  std::string readAll();
  // One response head, then a body of its Content-Length (none without one).
  std::optional<RawHttpResponse> readResponse();
  // Exactly n bytes, or fewer when the server closes first.
  std::string readBytes(size_t n);
  // True when the server closed the connection (a read returns end of stream).
  bool peerClosed();

 private:
  std::string readHead();
  int fd_ = -1;
  std::string pending_;
};

// Sends the request on a new connection and reads until the server closes.
RawHttpResponse rawExchange(uint16_t port, std::string_view request);
RawHttpResponse parseRawResponse(const std::string& bytes);
// Undoes chunked transfer coding; none when the coding is broken.
std::optional<std::string> dechunk(std::string_view body);

}  // namespace crvn::test
