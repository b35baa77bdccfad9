#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "platform/http/HTTPResponse.h"

namespace crvn {

class CRVNHTTPConnection;

// The response of "/hlswrapper/": fetches the remote resource of the request
// URI while the route waits (on the connection's queue, bounded by the
// fetch's time-outs), then serves it: a playlist rewritten, anything else as
// fetched. A URI whose source this process did not issue answers 404; a
// fetch that fails answers 502. Both error answers have an empty body.
class CRVNCCHLSProxyResponse : public HTTPResponse {
 public:
  static constexpr const char* kClassName = "CRVNCCHLSProxyResponse";

  // `resetPostion` is not used.
  static std::shared_ptr<CRVNCCHLSProxyResponse> initWithEncodedURL(const std::string& encodedURL,
                                                                    CRVNHTTPConnection& connection,
                                                                    bool resetPostion);

  const std::string& encodedURL() const { return encodedURL_; }

  uint64_t contentLength() override { return data_.size(); }
  uint64_t offset() override { return offset_; }
  void setOffset(uint64_t offset) override { offset_ = std::min<uint64_t>(offset, data_.size()); }
  std::optional<Data> readDataOfLength(uint64_t length) override;
  bool isDone() override { return offset_ >= data_.size(); }
  int status() override { return status_; }
  // An error answer states its empty length.
  Headers httpHeaders() override;

 private:
  CRVNCCHLSProxyResponse(std::string encodedURL, int status, Data data)
      : encodedURL_(std::move(encodedURL)), status_(status), data_(std::move(data)) {}

  const std::string encodedURL_;
  const int status_;
  const Data data_;
  uint64_t offset_ = 0;
};

}  // namespace crvn
