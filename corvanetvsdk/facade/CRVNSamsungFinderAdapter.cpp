#include "corvanetvsdk/facade/CRVNSamsungFinderAdapter.h"

namespace crvn {

namespace {

// A Samsung device as the facade asks it about its receiver application.
class SamsungReceiverAppTV final : public CRVNReceiverAppTV {
 public:
  explicit SamsungReceiverAppTV(std::shared_ptr<SAMSUNGWSDevice> device) : device_(std::move(device)) {}
  bool doesSupportCMAF() override { return device_->doesSupportCMAF(); }
  void launchAppStoreIfNotInstalled() override {}

 private:
  std::shared_ptr<SAMSUNGWSDevice> device_;
};

}  // namespace

std::shared_ptr<CRVNRendererDevice> CRVNSamsungFinderAdapter::FindNativePlayerOnDevice(
    std::shared_ptr<CRVNRendererDevice> device) {
  return finder_->FindNativePlayerOnDevice(device);
}

void CRVNSamsungFinderAdapter::WSDeviceRemovedWithDLNAUUID(const std::string& uuid, const std::string& host) {
  for (const auto& device : finder_->devices()) {
    if (device->DLNAuuid() == uuid && device->host().value_or("") == host) {
      finder_->WSDeviceRemoved(device);
      return;
    }
  }
}

std::shared_ptr<CRVNReceiverAppTV> CRVNSamsungFinderAdapter::deviceWithDLNAUUID(const std::string& uuid) {
  auto device = finder_->deviceWithDLNAUUID(uuid);
  return device ? std::make_shared<SamsungReceiverAppTV>(device) : nullptr;
}

}  // namespace crvn
