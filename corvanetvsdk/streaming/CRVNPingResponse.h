#pragma once

#include <atomic>
#include <memory>

#include "platform/http/HTTPConnection.h"
#include "platform/http/HTTPResponse.h"

namespace crvn {

// "/ping": the server's liveness probe; one read returns "pong" and ends it.
class CRVNPingResponse : public HTTPResponse {
 public:
  CRVNPingResponse(const std::shared_ptr<HTTPConnection>& connection, bool chunked)
      : connection_(connection), chunked_(chunked) {}

  uint64_t contentLength() override { return 4; }
  uint64_t offset() override { return 0; }
  void setOffset(uint64_t) override {}
  std::optional<Data> readDataOfLength(uint64_t length) override;
  bool isDone() override { return doneFlag_.load(); }
  bool isChunked() override { return false; }
  void connectionDidClose() override { connection_.reset(); }

  bool chunked() const { return chunked_; }

 private:
  std::weak_ptr<HTTPConnection> connection_;
  const bool chunked_;
  std::atomic<bool> doneFlag_{false};
};

}  // namespace crvn
