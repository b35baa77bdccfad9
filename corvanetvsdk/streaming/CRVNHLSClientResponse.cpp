#include "corvanetvsdk/streaming/CRVNHLSClientResponse.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/CRVNHLSClient.h"
#include "corvanetvsdk/streaming/CRVNHLSStreamReader.h"
#include "corvanetvsdk/streaming/CRVNHTTPConnection.h"
#include "platform/text/Format.h"

namespace crvn {

std::shared_ptr<CRVNHLSClientResponse> CRVNHLSClientResponse::initWithClientContextID(
    const std::string& contextID, const std::shared_ptr<CRVNHTTPConnection>& connection, bool resetPosition) {
  auto context = CRVNHLSClient::sharedClient().contextWithID(contextID);
  auto reader = context ? context->streamReader() : nullptr;
  if (!reader) {
    CRVNLog(connection.get(), "No HLS stream for \"" + repeatedForLog(contextID) + "\"");
    return nullptr;
  }
  // Closing the context ends its connections.
  context->addConnection(connection);
  if (resetPosition) reader->resetConnection();
  reader->prebuffer();
  return std::shared_ptr<CRVNHLSClientResponse>(new CRVNHLSClientResponse(connection, context, reader));
}

CRVNHLSClientResponse::CRVNHLSClientResponse(const std::shared_ptr<CRVNHTTPConnection>& connection,
                                             std::shared_ptr<CRVNHLSClientContext> context,
                                             std::shared_ptr<CRVNHLSStreamReader> reader)
    : clientContext_(std::move(context)), reader_(std::move(reader)), connection_(connection) {}

void CRVNHLSClientResponse::setOffset(uint64_t offset) {
  std::lock_guard lock(mutex_);
  offsetRequest_ = true;
  initialOffset_ = offset;
}

uint64_t CRVNHLSClientResponse::readData() const {
  std::lock_guard lock(mutex_);
  return readData_;
}

std::optional<Data> CRVNHLSClientResponse::readDataOfLength(uint64_t length) {
  std::lock_guard lock(mutex_);
  requestedLength_ = length;
  if (!data_.empty()) {
    // Never more than was asked for: the rest waits for the next call.
    const size_t n = size_t(std::min<uint64_t>(length, data_.size()));
    Data out(data_.begin(), data_.begin() + std::ptrdiff_t(n));
    data_.erase(data_.begin(), data_.begin() + std::ptrdiff_t(n));
    readData_ += n;
    return out;
  }
  if (done_ || readPending_ || length == 0) return std::nullopt;
  readPending_ = true;
  std::weak_ptr<CRVNHLSClientResponse> weak = weak_from_this();
  reader_->readDataOfLength(length, [weak](Data data) {
    auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<CRVNHTTPConnection> connection;
    {
      std::lock_guard lock(self->mutex_);
      self->readPending_ = false;
      if (data.empty() && self->reader_->isAtEnd()) {
        CRVNLog(self.get(), "The HLS stream has ended");
        self->done_ = true;
      }
      self->data_.insert(self->data_.end(), data.begin(), data.end());
      connection = self->connection_.lock();
    }
    if (connection) connection->responseHasAvailableData(self.get());
  });
  return std::nullopt;
}

bool CRVNHLSClientResponse::isDone() {
  std::lock_guard lock(mutex_);
  return (done_ && data_.empty()) || reader_->stopped();
}

HTTPResponse::Headers CRVNHLSClientResponse::httpHeaders() {
  return {{"Content-type", clientContext_->httpContentType()},
          {"contentFeatures.dlna.org", clientContext_->contentFeatures()},
          {"Cache-Control", "no-store, no-cache, must-revalidate"}};
}

void CRVNHLSClientResponse::connectionDidClose() {
  std::shared_ptr<CRVNHTTPConnection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = connection_.lock();
    connection_.reset();
  }
  if (connection) clientContext_->removeConnection(*connection);
}

}  // namespace crvn
