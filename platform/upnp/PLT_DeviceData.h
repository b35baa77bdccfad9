#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/upnp/PLT_Constants.h"
#include "platform/upnp/PLT_HttpUrl.h"
#include "platform/upnp/PLT_Service.h"

namespace pugi {
class xml_node;
}

namespace crvn {

class PLT_DeviceData;
using PLT_DeviceDataReference = std::shared_ptr<PLT_DeviceData>;

// One device of a UPnP device description (a root or an embedded device).
// Built once from the description and read-only afterwards, except for the
// application URL and the lease, which have their own lock.
class PLT_DeviceData {
 public:
  struct Icon {
    std::string mimeType;
    int width = 0, height = 0, depth = 0;
    std::string url;
  };

  // Builds the root device from the description fetched at `location`. Every
  // service and icon URL is resolved against URLBase (or the location) and
  // must be an http URL on the location's host; a description that breaks
  // that, is oversized, malformed or has no root device with a UDN gives
  // none, with the reason in `error`. Devices and services beyond the
  // root's allowance (kMaxDevicesPerRoot, kMaxServicesPerRoot) are left out.
  static PLT_DeviceDataReference SetDescription(const PLT_HttpUrl& location, std::string_view xml,
                                                std::string* error = nullptr);

  const std::string& GetType() const { return m_DeviceType; }
  const std::string& GetUUID() const { return m_UUID; }
  const std::string& GetFriendlyName() const { return m_FriendlyName; }
  const std::string& GetManufacturer() const { return m_Manufacturer; }
  const std::string& GetManufacturerURL() const { return m_ManufacturerURL; }
  const std::string& GetModelDescription() const { return m_ModelDescription; }
  const std::string& GetModelName() const { return m_ModelName; }
  const std::string& GetModelURL() const { return m_ModelURL; }
  const std::string& GetModelNumber() const { return m_ModelNumber; }
  const std::string& GetSerialNumber() const { return m_SerialNumber; }
  const std::string& GetPresentationURL() const { return m_PresentationURL; }
  const std::string& GetScreenResolution() const { return m_ScreenResolution; }
  const std::string& GetProductCap() const { return m_ProductCap; }
  // The description URL of the device's root.
  const PLT_HttpUrl& GetDescriptionUrl() const { return m_DescriptionUrl; }
  // The largest icon, or empty.
  std::string GetIconUrl() const;

  NPT_Result SetApplicationUrl(std::string url);
  std::string GetApplicationUrl() const;

  const std::vector<std::shared_ptr<PLT_Service>>& GetServices() const { return m_Services; }
  const std::vector<PLT_DeviceDataReference>& GetEmbeddedDevices() const { return m_EmbeddedDevices; }
  // The first service whose type matches (":*" accepts any version), or none.
  std::shared_ptr<PLT_Service> FindServiceByType(std::string_view pattern) const;
  // This device or an embedded one (depth first) with that uuid, or none.
  PLT_DeviceDataReference FindDeviceByUUID(std::string_view uuid);
  // This device and every embedded device, depth first.
  std::vector<PLT_DeviceDataReference> AllDevices();
  PLT_DeviceDataReference GetRoot();

 private:
  PLT_DeviceData() = default;
  // What one root may still hold, counted over all of its devices.
  struct Allowance {
    size_t devices = PLT_Constants::kMaxDevicesPerRoot;
    size_t services = PLT_Constants::kMaxServicesPerRoot;
  };
  static PLT_DeviceDataReference Parse(const pugi::xml_node& node, const PLT_HttpUrl& location,
                                       const PLT_HttpUrl& base, int depth, Allowance& allowance,
                                       std::string* error);

  std::weak_ptr<PLT_DeviceData> m_Self;
  std::weak_ptr<PLT_DeviceData> m_Parent;
  std::string m_DeviceType, m_UUID, m_FriendlyName, m_Manufacturer, m_ManufacturerURL, m_ModelDescription,
      m_ModelName, m_ModelURL, m_ModelNumber, m_SerialNumber, m_PresentationURL, m_ScreenResolution,
      m_ProductCap;
  PLT_HttpUrl m_DescriptionUrl;
  std::vector<Icon> m_Icons;
  std::vector<std::shared_ptr<PLT_Service>> m_Services;
  std::vector<PLT_DeviceDataReference> m_EmbeddedDevices;
  mutable std::mutex m_Mutex;
  std::string m_ApplicationUrl;
};

}  // namespace crvn
