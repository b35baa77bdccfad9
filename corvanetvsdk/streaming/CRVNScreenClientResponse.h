#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvanetvsdk/streaming/CRVNScreenStreamReader.h"
#include "platform/http/HTTPResponse.h"

namespace crvn {

class CRVNHTTPConnection;

// "/mirror/<context id>": the live transport stream of a mirroring. Each
// connection reads the context's shared store at its own position; when it
// has caught up, the response pulls more from the engine into the store
// (repacked into 192-byte packets when the engine asks for it). The body
// has no length and runs until the connection closes.
class CRVNScreenClientResponse : public HTTPResponse,
                                 public std::enable_shared_from_this<CRVNScreenClientResponse> {
 public:
  static constexpr const char* kClassName = "CRVNScreenClientResponse";

  // None when no context has that id (the route then answers 404).
  static std::shared_ptr<CRVNScreenClientResponse> initWithClientContextID(
      const std::string& contextID, const std::shared_ptr<CRVNHTTPConnection>& connection,
      bool resetPosition);

  uint64_t contentLength() override { return kUnknownLength; }
  uint64_t offset() override { return 0; }
  void setOffset(uint64_t) override {}
  std::optional<Data> readDataOfLength(uint64_t length) override;
  bool isDone() override;
  int status() override { return 200; }
  Headers httpHeaders() override;
  bool isChunked() override;
  void connectionDidClose() override;

  // Four zero bytes, then the packet.
  static Data processTSFrame(const uint8_t* packet);
  // Whole 188-byte packets of `data` as 192-byte packets; a trailing piece is dropped.
  static Data repackTo192BytePackets(const Data& data);
  const std::string& contextID() const { return contextID_; }

 private:
  CRVNScreenClientResponse(std::string contextID, const std::shared_ptr<CRVNHTTPConnection>& connection,
                           std::weak_ptr<CRVNHLSClientContext> context);

  const std::string contextID_;
  std::mutex mutex_;
  std::weak_ptr<CRVNHTTPConnection> connection_;
  CRVNScreenStreamReader reader_;
  std::atomic<bool> done_{false};
};

}  // namespace crvn
