#pragma once

#include <memory>

#include "corvanetvsdk/facade/CRVNRelayFinder.h"

namespace crvn {

class RAZFinder;

// The relay client (RAZFinder) as the device layer's relay finder.
class CRVNRelayFinderAdapter : public CRVNRelayFinder {
 public:
  explicit CRVNRelayFinderAdapter(std::shared_ptr<RAZFinder> finder) : finder_(std::move(finder)) {}
  void connectToDeviceWithSessionID(const std::string& sessionID) override;
  void playMedia(const std::string& url, const std::string& contentType,
                 const std::shared_ptr<CRVNRendererDevice>& device) override;
  void stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void resumeMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void seekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>& device) override;
  bool isPausedOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void reloadDevices() override;

 private:
  std::shared_ptr<RAZFinder> finder_;
};

}  // namespace crvn
