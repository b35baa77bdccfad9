#include "corvanetvsdk/streaming/CRVNHLSClient.h"

#include <chrono>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSecurityUtils.h"
#include "platform/text/Format.h"

namespace crvn {

CRVNHLSClient& CRVNHLSClient::sharedClient() {
  static CRVNHLSClient* client = new CRVNHLSClient();
  return *client;
}

std::string CRVNHLSClient::generateIDForContext(const CRVNHLSClientContext& context, long counter) {
  // Seconds since 2001-01-01, as the ids have always been made.
  constexpr double kReferenceDateOffset = 978307200.0;
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
      kReferenceDateOffset;
  const std::string seed = format("%s%f%ld", context.playlistURL().value_or("(null)").c_str(), now, counter);
  return CRVNSecurityUtils::stringToSha1(seed).value_or(format("%040ld", counter));
}

void CRVNHLSClient::_addContext(const std::shared_ptr<CRVNHLSClientContext>& context) {
  std::lock_guard lock(mutex_);
  for (long counter = 0;; ++counter) {
    std::string id = generateIDForContext(*context, counter);
    if (contexts_.count(id)) continue;
    context->setContextID(id);
    contexts_.emplace(std::move(id), context);
    return;
  }
}

std::shared_ptr<CRVNHLSClientContext> CRVNHLSClient::createContextWithPlaylistURL(
    const std::string& playlistURL, const std::string& rendererAlias) {
  auto context = CRVNHLSClientContext::initWithPlaylistURL(playlistURL);
  context->setRendererAlias(rendererAlias);
  _addContext(context);
  return context;
}

std::shared_ptr<CRVNHLSClientContext> CRVNHLSClient::createContextWithPlaylistData(Data playlistData) {
  auto context = CRVNHLSClientContext::initWithPlaylistData(std::move(playlistData));
  _addContext(context);
  return context;
}

std::shared_ptr<CRVNHLSClientContext> CRVNHLSClient::contextWithID(const std::string& contextID) const {
  std::lock_guard lock(mutex_);
  const auto found = contexts_.find(contextID);
  return found == contexts_.end() ? nullptr : found->second;
}

void CRVNHLSClient::closeContextWithID(const std::string& contextID) {
  std::shared_ptr<CRVNHLSClientContext> context;
  {
    std::lock_guard lock(mutex_);
    const auto found = contexts_.find(contextID);
    if (found == contexts_.end()) return;
    context = std::move(found->second);
    contexts_.erase(found);
  }
  context->close();
}

std::vector<std::string> CRVNHLSClient::contextIDs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& [id, context] : contexts_) ids.push_back(id);
  return ids;
}

}  // namespace crvn
