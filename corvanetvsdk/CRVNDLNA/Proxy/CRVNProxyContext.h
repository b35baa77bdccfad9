#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNModel/MediaItems/CRVNAppType.h"

namespace crvn {

class CRVNMediaItem;
class CRVNProxyTokenMap;
class CRVNRendererDevice;

// One media item the proxy was asked to relay, named by its token.
class CRVNProxyContext {
 public:
  static constexpr const char* kClassName = "CRVNProxyContext";

  CRVNProxyContext(std::shared_ptr<CRVNMediaItem> mediaItem, std::string token);
  // Takes its token out of the map while the entry still names this context.
  ~CRVNProxyContext();
  CRVNProxyContext(const CRVNProxyContext&) = delete;
  CRVNProxyContext& operator=(const CRVNProxyContext&) = delete;

  const std::string& token() const { return token_; }
  std::shared_ptr<CRVNMediaItem> mediaItem() const;
  void setMediaItem(std::shared_ptr<CRVNMediaItem> item);
  std::shared_ptr<CRVNProxyTokenMap> mappingDict() const;
  void setMappingDict(std::shared_ptr<CRVNProxyTokenMap> map);
  std::string proxyURL() const;
  void setProxyURL(std::string url);
  CRVNAppType applicationType() const;
  void setApplicationType(CRVNAppType type);
  std::string URL() const;
  void setURL(std::string url);
  std::optional<std::string> dlnaExt() const;
  void setDlnaExt(std::optional<std::string> ext);
  std::shared_ptr<CRVNRendererDevice> requestingRendererDevice() const;
  // A different device recomputes the DLNA features from the item's file
  // name as mapped for that device.
  void setRequestingRendererDevice(std::shared_ptr<CRVNRendererDevice> device);

 private:
  const std::string token_;
  mutable std::mutex mutex_;
  std::string proxyURL_;
  std::string URL_;
  std::optional<std::string> dlnaExt_;
  CRVNAppType appType_ = CRVNAppType::Generic;
  std::shared_ptr<CRVNMediaItem> mediaItem_;
  std::shared_ptr<CRVNProxyTokenMap> mappingDict_;
  std::shared_ptr<CRVNRendererDevice> requestingRendererDevice_;
};

}  // namespace crvn
