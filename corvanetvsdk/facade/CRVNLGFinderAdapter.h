#pragma once

#include <memory>

#include "corvanetvsdk/facade/CRVNLGFinder.h"
#include "corvanetvsdk/tvapps/LGTVWSFinder.h"

namespace crvn {

// The LG registry (LGTVWSFinder) as the facade and the service manager use it.
class CRVNLGFinderAdapter final : public CRVNLGFinder {
 public:
  explicit CRVNLGFinderAdapter(std::shared_ptr<LGTVWSFinder> finder) : finder_(std::move(finder)) {}

  void startConnectSDKSearch() override { finder_->startConnectSDKSearch(); }
  bool isLGTVWSDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    return std::dynamic_pointer_cast<LGTVWSDevice>(device) != nullptr;
  }
  void playStopped(const std::shared_ptr<CRVNRendererDevice>& device) override { finder_->playStopped(device); }
  void initStarted(const std::shared_ptr<CRVNRendererDevice>& device) override { finder_->initStarted(device); }
  std::shared_ptr<CRVNRendererDevice> FindNativePlayerOnDevice(std::shared_ptr<CRVNRendererDevice> device) override {
    return finder_->FindNativePlayerOnDevice(std::move(device));
  }
  void resetDeviceList() override { finder_->resetDeviceList(); }
  std::shared_ptr<CRVNReceiverAppTV> deviceWithHost(const std::string& host) override {
    auto device = finder_->deviceWithHost(host);
    return device ? std::make_shared<ReceiverAppTV>(device) : nullptr;
  }
  void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->pauseMediaOnDevice(device);
  }
  void seekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->seekMedia(seconds, device);
  }
  void stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->stopMediaOnDevice(device);
  }
  void playMedia(const std::string& url, const std::string& contentType,
                 const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->playMedia(url, contentType, device);
  }

 private:
  // What the facade asks of one LG television.
  class ReceiverAppTV final : public CRVNReceiverAppTV {
   public:
    explicit ReceiverAppTV(std::shared_ptr<LGTVWSDevice> device) : device_(std::move(device)) {}
    bool doesSupportCMAF() override { return device_->doesSupportCMAF(); }
    void launchAppStoreIfNotInstalled() override { device_->launchAppStoreIfNotInstalled(); }

   private:
    std::shared_ptr<LGTVWSDevice> device_;
  };

  std::shared_ptr<LGTVWSFinder> finder_;
};

}  // namespace crvn
