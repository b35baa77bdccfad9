#pragma once

#include <memory>

#include "corvanetvsdk/facade/CRVNSamsungFinder.h"
#include "corvanetvsdk/tvapps/SAMSUNGWSFinder.h"

namespace crvn {

// The Samsung registry (SAMSUNGWSFinder) as the facade and the renderer
// registry use it.
class CRVNSamsungFinderAdapter final : public CRVNSamsungFinder {
 public:
  explicit CRVNSamsungFinderAdapter(std::shared_ptr<SAMSUNGWSFinder> finder) : finder_(std::move(finder)) {}

  std::shared_ptr<CRVNRendererDevice> FindNativePlayerOnDevice(
      std::shared_ptr<CRVNRendererDevice> device) override;
  void WSDeviceRemovedWithDLNAUUID(const std::string& uuid, const std::string& host) override;
  void resetDeviceList() override { finder_->resetDeviceList(); }
  void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->pauseMediaOnDevice(device);
  }
  void seekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->seekMedia(seconds, device);
  }
  std::shared_ptr<CRVNReceiverAppTV> deviceWithDLNAUUID(const std::string& uuid) override;
  void installSamsungAppOnDevice(const std::string& host) override {
    finder_->installSamsungAppOnDevice(host);
  }
  void playMedia(const std::string& url, const std::string& contentType,
                 const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->playMedia(url, contentType, device);
  }
  void stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->stopMediaOnDevice(device);
  }

 private:
  std::shared_ptr<SAMSUNGWSFinder> finder_;
};

}  // namespace crvn
