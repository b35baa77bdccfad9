#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyContext.h"

#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyTokenMap.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNMediaItemDLNA.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"

namespace crvn {

CRVNProxyContext::CRVNProxyContext(std::shared_ptr<CRVNMediaItem> mediaItem, std::string token)
    : token_(std::move(token)), mediaItem_(std::move(mediaItem)) {
  if (!mediaItem_) return;
  URL_ = mediaItem_->uri().value_or("");
  appType_ = mediaItem_->appType();
  dlnaExt_ = CRVNMediaItemDLNA::dlnaExtensionsForFileAtPath(mediaItem_->filename().value_or(""));
}

CRVNProxyContext::~CRVNProxyContext() {
  if (mappingDict_) mappingDict_->removeIfNames(token_, this);
}

std::shared_ptr<CRVNMediaItem> CRVNProxyContext::mediaItem() const {
  std::lock_guard lock(mutex_);
  return mediaItem_;
}
void CRVNProxyContext::setMediaItem(std::shared_ptr<CRVNMediaItem> item) {
  std::lock_guard lock(mutex_);
  mediaItem_ = std::move(item);
}
std::shared_ptr<CRVNProxyTokenMap> CRVNProxyContext::mappingDict() const {
  std::lock_guard lock(mutex_);
  return mappingDict_;
}
void CRVNProxyContext::setMappingDict(std::shared_ptr<CRVNProxyTokenMap> map) {
  std::lock_guard lock(mutex_);
  mappingDict_ = std::move(map);
}
std::string CRVNProxyContext::proxyURL() const {
  std::lock_guard lock(mutex_);
  return proxyURL_;
}
void CRVNProxyContext::setProxyURL(std::string url) {
  std::lock_guard lock(mutex_);
  proxyURL_ = std::move(url);
}
CRVNAppType CRVNProxyContext::applicationType() const {
  std::lock_guard lock(mutex_);
  return appType_;
}
void CRVNProxyContext::setApplicationType(CRVNAppType type) {
  std::lock_guard lock(mutex_);
  appType_ = type;
}
std::string CRVNProxyContext::URL() const {
  std::lock_guard lock(mutex_);
  return URL_;
}
void CRVNProxyContext::setURL(std::string url) {
  std::lock_guard lock(mutex_);
  URL_ = std::move(url);
}
std::optional<std::string> CRVNProxyContext::dlnaExt() const {
  std::lock_guard lock(mutex_);
  return dlnaExt_;
}
void CRVNProxyContext::setDlnaExt(std::optional<std::string> ext) {
  std::lock_guard lock(mutex_);
  dlnaExt_ = std::move(ext);
}
std::shared_ptr<CRVNRendererDevice> CRVNProxyContext::requestingRendererDevice() const {
  std::lock_guard lock(mutex_);
  return requestingRendererDevice_;
}

void CRVNProxyContext::setRequestingRendererDevice(std::shared_ptr<CRVNRendererDevice> device) {
  std::shared_ptr<CRVNMediaItem> item;
  {
    std::lock_guard lock(mutex_);
    if (device == requestingRendererDevice_) return;
    requestingRendererDevice_ = device;
    item = mediaItem_;
  }
  if (!device || !item) return;
  const std::string path =
      CRVNRendererCapabilitiesManager::defaultManager().mappedPath(item->filename().value_or(""), *device);
  setDlnaExt(CRVNMediaItemDLNA::dlnaExtensionsForFileAtPath(path));
}

}  // namespace crvn
