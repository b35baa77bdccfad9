#include "corvanetvsdk/facade/CRVNUPnPControlPointAdapter.h"

#include "platform/upnp/PLT_DeviceData.h"

namespace crvn {

PLT_DeviceDataReference CRVNUPnPControlPointAdapter::findRendererByUUID(const std::string& uuid) {
  return wrapper_->mediaController()->FindRenderer(uuid);
}

void CRVNUPnPControlPointAdapter::removeDeviceByUUID(const std::string& uuid) {
  wrapper_->ctrlPoint()->RemoveDeviceByUUID(uuid, false);
}

void CRVNUPnPControlPointAdapter::removeDeviceByReference(const PLT_DeviceDataReference& device) {
  wrapper_->ctrlPoint()->RemoveDeviceByReference(device);
}

void CRVNUPnPControlPointAdapter::inspectDeviceAgain(const PLT_DeviceDataReference& device) {
  if (!device) return;
  wrapper_->inspectDeviceFromPortScannerWithUUID(device->GetUUID(), device->GetDescriptionUrl().text);
}

void CRVNUPnPControlPointAdapter::removeRendererRootDevices(bool reload, bool synchronized) {
  auto wrapper = wrapper_;
  auto purge = [wrapper, reload] {
    wrapper->ctrlPoint()->RemoveRendererRootDevices();
    if (reload) wrapper->searchForRenderers();
  };
  auto queue = wrapper->mediaController()->mediaControllerQueue();
  if (synchronized)
    queue->sync(purge);
  else
    queue->async(purge);
}

}  // namespace crvn
