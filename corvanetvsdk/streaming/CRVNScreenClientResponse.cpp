#include "corvanetvsdk/streaming/CRVNScreenClientResponse.h"

#include <cstring>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/CRVNHLSClient.h"
#include "corvanetvsdk/streaming/CRVNHTTPConnection.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"

namespace crvn {

std::shared_ptr<CRVNScreenClientResponse> CRVNScreenClientResponse::initWithClientContextID(
    const std::string& contextID, const std::shared_ptr<CRVNHTTPConnection>& connection, bool resetPosition) {
  auto context = CRVNHLSClient::sharedClient().contextWithID(contextID);
  if (!context || context->isClosed()) {
    CRVNLog(connection.get(), "No stream context for \"" + contextID + "\"");
    return nullptr;
  }
  context->addConnection(connection);
  auto response =
      std::shared_ptr<CRVNScreenClientResponse>(new CRVNScreenClientResponse(contextID, connection, context));
  if (resetPosition) response->reader_.resetStream();
  return response;
}

CRVNScreenClientResponse::CRVNScreenClientResponse(std::string contextID,
                                                   const std::shared_ptr<CRVNHTTPConnection>& connection,
                                                   std::weak_ptr<CRVNHLSClientContext> context)
    : contextID_(std::move(contextID)), connection_(connection), reader_(std::move(context)) {}

Data CRVNScreenClientResponse::processTSFrame(const uint8_t* packet) {
  Data frame(192, 0);
  std::memcpy(frame.data() + 4, packet, 188);
  return frame;
}

Data CRVNScreenClientResponse::repackTo192BytePackets(const Data& data) {
  Data repacked;
  repacked.reserve(data.size() / 188 * 192);
  for (size_t at = 0; at + 188 <= data.size(); at += 188) {
    const Data frame = processTSFrame(data.data() + at);
    repacked.insert(repacked.end(), frame.begin(), frame.end());
  }
  return repacked;
}

std::optional<Data> CRVNScreenClientResponse::readDataOfLength(uint64_t length) {
  std::shared_ptr<CRVNHTTPConnection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = connection_.lock();
  }
  auto context = CRVNHLSClient::sharedClient().contextWithID(contextID_);
  if (!connection || !context || context->isClosed()) {
    done_ = true;
    return std::nullopt;
  }
  if (auto data = context->availableDataForConnection(*connection, length)) return data;
  if (reader_.isIdle()) {
    // The mirroring has stopped: its stream context goes, and so do its connections.
    CRVNLog(this, "The engine is idle: closing the mirror stream " + contextID_);
    done_ = true;
    CRVNHLSClient::sharedClient().closeContextWithID(contextID_);
    return std::nullopt;
  }
  std::weak_ptr<CRVNScreenClientResponse> weak = weak_from_this();
  std::weak_ptr<CRVNHLSClientContext> weakContext = context;
  reader_.readDataOfLength(length, [weak, weakContext](Data data, bool use192BytePackets) {
    auto self = weak.lock();
    auto context = weakContext.lock();
    if (!self || !context) return;
    context->putData(use192BytePackets ? repackTo192BytePackets(data) : data);
    std::shared_ptr<CRVNHTTPConnection> connection;
    {
      std::lock_guard lock(self->mutex_);
      connection = self->connection_.lock();
    }
    if (connection) connection->responseHasAvailableData(self.get());
  });
  return std::nullopt;
}

bool CRVNScreenClientResponse::isDone() {
  if (done_) return true;
  if (CRVNStreamHost::current()->currentRendererAlias() == "TCLTV" && reader_.isIdle()) {
    CRVNLog(this, "Stopped mirroring called return isDone as YES");
    return true;
  }
  return false;
}

bool CRVNScreenClientResponse::isChunked() {
  const std::string alias = CRVNStreamHost::current()->currentRendererAlias();
  return alias == "HisenseTV" || alias == "TCLTV" || alias == "LGDLNATV";
}

HTTPResponse::Headers CRVNScreenClientResponse::httpHeaders() {
  Headers headers{{"Content-type", "video/vnd.dlna.mpeg-tts"}};
  if (CRVNStreamHost::current()->currentRendererAlias() != "ToshibaTV")
    headers.emplace_back("contentFeatures.dlna.org",
                         "DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01300000000000000000000000000000");
  headers.emplace_back("Cache-Control", "no-store, no-cache, must-revalidate");
  return headers;
}

void CRVNScreenClientResponse::connectionDidClose() {
  std::shared_ptr<CRVNHTTPConnection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = connection_.lock();
    connection_.reset();
  }
  if (!connection) return;
  if (auto context = reader_.clientContext().lock()) context->removeConnection(*connection);
}

}  // namespace crvn
