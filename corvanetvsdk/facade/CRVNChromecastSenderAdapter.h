#pragma once

#include <memory>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/facade/CRVNCastSender.h"

namespace crvn {

// The Cast sender the service manager and the facade use: the process's
// ChromecastController.
class CRVNChromecastSenderAdapter final : public CRVNCastSender {
 public:
  static constexpr const char* kClassName = "CRVNChromecastSenderAdapter";

  explicit CRVNChromecastSenderAdapter(std::shared_ptr<ChromecastController> controller);

  void setAppID(const std::string& appID) override;
  void scanChromecastDevices() override;
  void stopScanningChromecastDevices() override;
  void reloadChromecastDevice() override;
  void pause() override;
  void seekToPosition(double seconds) override;
  // A device of another family is left alone.
  void disconnectChromecastDevice(const std::shared_ptr<CRVNRendererDevice>& device) override;
  // Only when the controller's current session is that device's.
  void stopChromecastDevice(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void setChosenDevice(const std::shared_ptr<CRVNRendererDevice>& device) override;

 private:
  const std::shared_ptr<ChromecastController> controller_;
};

}  // namespace crvn
