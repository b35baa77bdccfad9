#include "corvanetvsdk/facade/CRVNChromecastSenderAdapter.h"

namespace crvn {

CRVNChromecastSenderAdapter::CRVNChromecastSenderAdapter(std::shared_ptr<ChromecastController> controller)
    : controller_(std::move(controller)) {}

void CRVNChromecastSenderAdapter::setAppID(const std::string& appID) { controller_->setAppID(appID); }

void CRVNChromecastSenderAdapter::scanChromecastDevices() { controller_->scanChromecastDevices(); }

void CRVNChromecastSenderAdapter::stopScanningChromecastDevices() {
  controller_->stopScanningChromecastDevices();
}

void CRVNChromecastSenderAdapter::reloadChromecastDevice() { controller_->reloadChromecastDevice(); }

void CRVNChromecastSenderAdapter::pause() { controller_->pause(); }

void CRVNChromecastSenderAdapter::seekToPosition(double seconds) { controller_->seekToPosition(seconds); }

void CRVNChromecastSenderAdapter::disconnectChromecastDevice(
    const std::shared_ptr<CRVNRendererDevice>& device) {
  auto cast = std::dynamic_pointer_cast<ChromecastDevice>(device);
  if (auto controller = cast ? cast->controller() : nullptr) controller->disconnect();
}

void CRVNChromecastSenderAdapter::stopChromecastDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  auto cast = std::dynamic_pointer_cast<ChromecastDevice>(device);
  auto controller = cast ? cast->controller() : nullptr;
  auto session = controller ? controller->currentSession() : nullptr;
  if (session && cast->gckDevice() && session->device() == cast->gckDevice()) controller->stop();
}

void CRVNChromecastSenderAdapter::setChosenDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  controller_->setChosenReceiver(device ? device->uuid() : std::nullopt,
                                 device ? device->host().value_or("") : std::string());
}

}  // namespace crvn
