#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/HTTPResponse.h"

namespace crvn {

class CRVNHLSClientContext;

// "/hls_native/<context id>": the context's playlist, filtered, for a
// renderer that plays HLS itself.
class CRVNHLSWrapperResponse : public HTTPResponse {
 public:
  static constexpr const char* kClassName = "CRVNHLSWrapperResponse";

  // None when no open context with a playlist has that id (404).
  static std::shared_ptr<CRVNHLSWrapperResponse> initWithClientContextID(const std::string& contextID);

  uint64_t contentLength() override { return text_.size(); }
  uint64_t offset() override { return 0; }
  void setOffset(uint64_t offset) override { position_ = size_t(std::min<uint64_t>(offset, text_.size())); }
  std::optional<Data> readDataOfLength(uint64_t length) override;
  bool isDone() override { return position_ >= text_.size(); }
  int status() override { return 200; }
  Headers httpHeaders() override { return {{"Content-type", "application/x-mpegurl"}}; }

 private:
  CRVNHLSWrapperResponse(std::shared_ptr<CRVNHLSClientContext> context, std::string text);

  const std::shared_ptr<CRVNHLSClientContext> clientContext_;
  const std::string text_;
  size_t position_ = 0;
};

}  // namespace crvn
