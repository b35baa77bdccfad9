#include "corvanetvsdk/streaming/CRVNHLSWrapperResponse.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/CRVNHLSClient.h"

namespace crvn {

std::shared_ptr<CRVNHLSWrapperResponse> CRVNHLSWrapperResponse::initWithClientContextID(
    const std::string& contextID) {
  auto context = CRVNHLSClient::sharedClient().contextWithID(contextID);
  const auto playlist = context && !context->isClosed() ? context->playlist() : nullptr;
  if (!playlist) {
    CRVNLog(nullptr, "No HLS playlist for \"" + contextID + "\"");
    return nullptr;
  }
  return std::shared_ptr<CRVNHLSWrapperResponse>(
      new CRVNHLSWrapperResponse(context, playlist->filteredString()));
}

CRVNHLSWrapperResponse::CRVNHLSWrapperResponse(std::shared_ptr<CRVNHLSClientContext> context,
                                               std::string text)
    : clientContext_(std::move(context)), text_(std::move(text)) {}

std::optional<Data> CRVNHLSWrapperResponse::readDataOfLength(uint64_t length) {
  const size_t n = size_t(std::min<uint64_t>(length, text_.size() - position_));
  Data data(text_.begin() + std::ptrdiff_t(position_), text_.begin() + std::ptrdiff_t(position_ + n));
  position_ += n;
  return data;
}

}  // namespace crvn
