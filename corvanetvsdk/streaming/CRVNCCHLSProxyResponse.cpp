#include "corvanetvsdk/streaming/CRVNCCHLSProxyResponse.h"

#include "corvanetvsdk/streaming/CRVNHTTPConnection.h"
#include "corvanetvsdk/streaming/CRVNHTTPServer.h"
#include "corvanetvsdk/streaming/HLSProxyDataProvider.h"

namespace crvn {

std::shared_ptr<CRVNCCHLSProxyResponse> CRVNCCHLSProxyResponse::initWithEncodedURL(const std::string& encodedURL,
                                                                                   CRVNHTTPConnection& connection,
                                                                                   bool /*resetPostion*/) {
  const auto server = connection.httpServer();
  auto result = HLSProxyDataProvider::proxyURL(encodedURL, server ? server->serverURL() : std::nullopt);
  int status = 200;
  switch (result.outcome) {
    case HLSProxyDataProvider::Result::Outcome::Served:
      break;
    case HLSProxyDataProvider::Result::Outcome::NotIssued:
      status = 404;
      result.data.clear();
      break;
    case HLSProxyDataProvider::Result::Outcome::FetchFailed:
      status = 502;
      result.data.clear();
      break;
  }
  return std::shared_ptr<CRVNCCHLSProxyResponse>(
      new CRVNCCHLSProxyResponse(encodedURL, status, std::move(result.data)));
}

HTTPResponse::Headers CRVNCCHLSProxyResponse::httpHeaders() {
  if (status_ == 200) return {};
  return {{"Content-Length", "0"}};
}

std::optional<Data> CRVNCCHLSProxyResponse::readDataOfLength(uint64_t length) {
  if (isDone()) return std::nullopt;
  const uint64_t count = std::min<uint64_t>(length, data_.size() - offset_);
  Data chunk(data_.begin() + offset_, data_.begin() + offset_ + count);
  offset_ += count;
  return chunk;
}

}  // namespace crvn
