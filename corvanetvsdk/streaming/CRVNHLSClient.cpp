#include "corvanetvsdk/streaming/CRVNHLSClient.h"

#include <openssl/rand.h>

#include <array>
#include <random>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNScreenStreamURL.h"

namespace crvn {

CRVNHLSClient& CRVNHLSClient::sharedClient() {
  static CRVNHLSClient* client = new CRVNHLSClient();
  return *client;
}

// 40 lower-case hexadecimal digits, as the ids have always looked (and as
// the screen stream's URL is recognised by), but drawn at random: the routes
// that serve a context answer whoever names its id.
std::string CRVNHLSClient::generateIDForContext(const CRVNHLSClientContext& /*context*/) {
  std::array<unsigned char, CRVNScreenStreamURL::kContextIDLength / 2> bytes{};
  if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) {
    // No system randomness from OpenSSL: fall back to the kernel's source.
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (const unsigned char byte : bytes) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0xF];
  }
  return id;
}

void CRVNHLSClient::_addContext(const std::shared_ptr<CRVNHLSClientContext>& context) {
  std::lock_guard lock(mutex_);
  for (;;) {
    std::string id = generateIDForContext(*context);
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
