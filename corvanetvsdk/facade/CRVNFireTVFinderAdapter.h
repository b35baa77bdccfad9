#pragma once

#include <memory>

#include "corvanetvsdk/facade/CRVNFireTVFinder.h"
#include "corvanetvsdk/tvapps/FireTVFinder.h"

namespace crvn {

// The Fire TV registry as the renderer registry and the renderer engine use it.
class CRVNFireTVFinderAdapter final : public CRVNFireTVFinder {
 public:
  explicit CRVNFireTVFinderAdapter(std::shared_ptr<FireTVFinder> finder) : finder_(std::move(finder)) {}

  void playMedia(const std::string& url, const std::string& contentType,
                 const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->playMedia(url, contentType, device);
  }
  bool isFireTVDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    return finder_->isFireTVDevice(device);
  }
  std::shared_ptr<CRVNRendererDevice> FindNativePlayerOnDevice(
      const std::shared_ptr<CRVNRendererDevice>& device) override {
    return finder_->FindNativePlayerOnDevice(device);
  }
  void removeDeviceWithDLNAUUID(const std::string& uuid, const std::string& host) override {
    finder_->removeDeviceWithDLNAUUID(uuid, host);
  }

 private:
  std::shared_ptr<FireTVFinder> finder_;
};

}  // namespace crvn
