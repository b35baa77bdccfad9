#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/values/Value.h"

namespace crvn {

// A pull-style response: the connection asks it for its length and then for
// bytes, on the connection's own thread, until it is done. A response that
// has nothing ready answers std::nullopt and later tells its connection
// (HTTPConnection::responseHasAvailableData, from any thread); the connection
// then asks again.
class HTTPResponse {
 public:
  // contentLength() of a body whose length is not known.
  static constexpr uint64_t kUnknownLength = std::numeric_limits<uint64_t>::max();
  using Headers = std::vector<std::pair<std::string, std::string>>;

  virtual ~HTTPResponse() = default;

  virtual uint64_t contentLength() = 0;
  virtual uint64_t offset() = 0;
  virtual void setOffset(uint64_t offset) = 0;
  // At most `length` bytes; std::nullopt while none is ready.
  virtual std::optional<Data> readDataOfLength(uint64_t length) = 0;
  virtual bool isDone() = 0;

  // True holds the header block back until the response's next wake-up.
  virtual bool delayResponeHeaders() { return false; }
  virtual int status() { return 200; }
  // Set last; each replaces a header of the same name.
  virtual Headers httpHeaders() { return {}; }
  // A header block written exactly as given instead of the one the
  // connection builds (a Shoutcast server's "ICY 200 OK" block); the body
  // then ends with the connection.
  virtual std::optional<std::string> rawResponseHead() { return std::nullopt; }
  // True sends the body with chunked transfer coding.
  virtual bool isChunked() { return false; }
  virtual void connectionDidClose() {}
};

}  // namespace crvn
