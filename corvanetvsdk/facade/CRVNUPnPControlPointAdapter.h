#pragma once

#include <memory>

#include "corvanetvsdk/CRVNDLNA/CRVNUPnPServiceWrapper.h"
#include "corvanetvsdk/facade/CRVNUPnPControlPoint.h"

namespace crvn {

// The UPnP service wrapper as the service manager and the registry use it.
class CRVNUPnPControlPointAdapter final : public CRVNUPnPControlPoint {
 public:
  explicit CRVNUPnPControlPointAdapter(std::shared_ptr<CRVNUPnPServiceWrapper> wrapper)
      : wrapper_(std::move(wrapper)) {}

  void start() override { wrapper_->start(); }
  void stop() override { wrapper_->stop(); }
  bool isRunning() const override { return wrapper_->isRunning(); }
  void searchForRenderers() override { wrapper_->searchForRenderers(); }
  void stopLookingForRenderers() override { wrapper_->stopLookingForRenderers(); }
  void lookForKnownDevices() override { wrapper_->lookForKnownDevices(); }

  std::shared_ptr<CRVNMediaController> mediaController() override { return wrapper_->mediaController(); }
  PLT_DeviceDataReference findRendererByUUID(const std::string& uuid) override;
  void rememberUPnPDeviceWithUUID(const std::string& uuid, const std::string& location,
                                  const std::string& modelName, const std::string& friendlyName) override {
    wrapper_->rememberUPnPDeviceWithUUID(uuid, location, modelName, friendlyName);
  }
  void removeDeviceByUUID(const std::string& uuid) override;
  void removeDeviceByReference(const PLT_DeviceDataReference& device) override;
  void inspectDeviceAgain(const PLT_DeviceDataReference& device) override;
  void removeRendererRootDevices(bool reload, bool synchronized) override;

  const std::shared_ptr<CRVNUPnPServiceWrapper>& wrapper() const { return wrapper_; }

 private:
  std::shared_ptr<CRVNUPnPServiceWrapper> wrapper_;
};

}  // namespace crvn
