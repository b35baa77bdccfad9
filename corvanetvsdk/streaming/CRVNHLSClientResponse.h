#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/http/HTTPResponse.h"

namespace crvn {

class CRVNHTTPConnection;
class CRVNHLSClientContext;
class CRVNHLSStreamReader;

// "/hls/<context id>": a context's remote HLS stream as one transport stream
// of 192-byte packets, read from the context's stream reader. The body has no
// length; it ends when a finished stream has been sent whole or the context
// closes.
class CRVNHLSClientResponse : public HTTPResponse,
                              public std::enable_shared_from_this<CRVNHLSClientResponse> {
 public:
  static constexpr const char* kClassName = "CRVNHLSClientResponse";

  // None when no open context has that id (the route then answers 404).
  // `resetPosition` (every method but HEAD) starts the stream again at the
  // oldest packet the reader still holds.
  static std::shared_ptr<CRVNHLSClientResponse> initWithClientContextID(
      const std::string& contextID, const std::shared_ptr<CRVNHTTPConnection>& connection,
      bool resetPosition);

  uint64_t contentLength() override { return kUnknownLength; }
  uint64_t offset() override { return 0; }
  void setOffset(uint64_t offset) override;
  std::optional<Data> readDataOfLength(uint64_t length) override;
  bool isDone() override;
  int status() override { return 200; }
  Headers httpHeaders() override;
  void connectionDidClose() override;

  uint64_t readData() const;

 private:
  CRVNHLSClientResponse(const std::shared_ptr<CRVNHTTPConnection>& connection,
                        std::shared_ptr<CRVNHLSClientContext> context,
                        std::shared_ptr<CRVNHLSStreamReader> reader);

  const std::shared_ptr<CRVNHLSClientContext> clientContext_;
  const std::shared_ptr<CRVNHLSStreamReader> reader_;
  mutable std::mutex mutex_;
  std::weak_ptr<CRVNHTTPConnection> connection_;
  uint64_t readData_ = 0;
  uint64_t requestedLength_ = 0;
  bool offsetRequest_ = false;
  uint64_t initialOffset_ = 0;
  // Bytes of a completed read not yet handed over.
  Data data_;
  bool readPending_ = false;
  bool done_ = false;
};

}  // namespace crvn
