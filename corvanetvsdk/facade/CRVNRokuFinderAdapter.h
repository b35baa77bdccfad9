#pragma once

#include <memory>

#include "corvanetvsdk/CRVNDLNA/RokuFinder.h"
#include "corvanetvsdk/facade/CRVNRokuFinder.h"

namespace crvn {

// The Roku finder as the facade and the service manager use it.
class CRVNRokuFinderAdapter final : public CRVNRokuFinder {
 public:
  explicit CRVNRokuFinderAdapter(std::shared_ptr<RokuFinder> finder) : finder_(std::move(finder)) {}

  void setRokuChannelID(const std::string& channelID) override { finder_->setRokuChannelID(channelID); }
  void addRokuDevice(const std::shared_ptr<CRVNRendererDevice>& record) override {
    finder_->addRokuDevice(record);
  }
  void resetDeviceList() override { finder_->resetDeviceList(); }
  void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->pauseMediaOnDevice(device);
  }
  void seekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->seekMedia(seconds, device);
  }
  void installPlayerOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->installPlayerOnDevice(device);
  }
  void playMedia(const std::string& url, const std::string& contentType,
                 const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->playMedia(url, contentType, device);
  }
  void stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    finder_->stopMediaOnDevice(device);
  }

 private:
  std::shared_ptr<RokuFinder> finder_;
};

}  // namespace crvn
