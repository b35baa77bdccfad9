#include "platform/upnp/PLT_DeviceData.h"

#include <charconv>

#include "platform/upnp/PLT_XmlHelper.h"

namespace crvn {

namespace {

constexpr size_t kMax = PLT_Constants::kMaxFieldChars;

void fail(std::string* error, std::string text) {
  if (error && error->empty()) *error = std::move(text);
}

int readInt(const std::string& text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The URL resolved against the base, required on the location's host; an
// empty reference stays empty.
bool resolveOnHost(const PLT_HttpUrl& base, const PLT_HttpUrl& location, const std::string& reference,
                   std::string& out) {
  if (reference.empty()) {
    out.clear();
    return true;
  }
  auto resolved = PLT_HttpUrl::resolve(base, reference);
  if (!resolved || resolved->host != location.host) return false;
  out = resolved->text;
  return true;
}

std::string stripUuidPrefix(std::string udn) {
  if (udn.size() >= 5 && (udn.compare(0, 5, "uuid:") == 0)) udn.erase(0, 5);
  return udn;
}

}  // namespace

PLT_DeviceDataReference PLT_DeviceData::SetDescription(const PLT_HttpUrl& location, std::string_view xml,
                                                       std::string* error) {
  pugi::xml_document document;
  if (xml.size() > PLT_Constants::kMaxDescriptionBytes) {
    fail(error, "description too large");
    return nullptr;
  }
  if (!PLT_XmlHelper::Load(document, xml, PLT_Constants::kMaxDescriptionBytes)) {
    fail(error, "description is not XML");
    return nullptr;
  }
  pugi::xml_node root = document.document_element();
  if (PLT_XmlHelper::LocalName(root) != "root") {
    fail(error, "no root element");
    return nullptr;
  }
  PLT_HttpUrl base = location;
  const std::string urlBase = PLT_XmlHelper::ChildText(root, "URLBase", kMax);
  if (!urlBase.empty()) {
    auto parsed = PLT_HttpUrl::parse(urlBase);
    if (!parsed || parsed->host != location.host) {
      fail(error, "URLBase is not on the device's host");
      return nullptr;
    }
    base = *parsed;
  }
  pugi::xml_node device = PLT_XmlHelper::Child(root, "device");
  if (!device) {
    fail(error, "no device element");
    return nullptr;
  }
  Allowance allowance;
  return Parse(device, location, base, 0, allowance, error);
}

PLT_DeviceDataReference PLT_DeviceData::Parse(const pugi::xml_node& node, const PLT_HttpUrl& location,
                                              const PLT_HttpUrl& base, int depth, Allowance& allowance,
                                              std::string* error) {
  --allowance.devices;
  PLT_DeviceDataReference device(new PLT_DeviceData());
  device->m_Self = device;
  device->m_DescriptionUrl = location;
  device->m_DeviceType = PLT_XmlHelper::ChildText(node, "deviceType", kMax);
  device->m_UUID = stripUuidPrefix(PLT_XmlHelper::ChildText(node, "UDN", kMax));
  device->m_FriendlyName = PLT_XmlHelper::ChildText(node, "friendlyName", kMax);
  device->m_Manufacturer = PLT_XmlHelper::ChildText(node, "manufacturer", kMax);
  device->m_ManufacturerURL = PLT_XmlHelper::ChildText(node, "manufacturerURL", kMax);
  device->m_ModelDescription = PLT_XmlHelper::ChildText(node, "modelDescription", kMax);
  device->m_ModelName = PLT_XmlHelper::ChildText(node, "modelName", kMax);
  device->m_ModelURL = PLT_XmlHelper::ChildText(node, "modelURL", kMax);
  device->m_ModelNumber = PLT_XmlHelper::ChildText(node, "modelNumber", kMax);
  device->m_SerialNumber = PLT_XmlHelper::ChildText(node, "serialNumber", kMax);
  device->m_PresentationURL = PLT_XmlHelper::ChildText(node, "presentationURL", kMax);
  device->m_ScreenResolution = PLT_XmlHelper::ChildText(node, "X_ScreenResolution", kMax);
  device->m_ProductCap = PLT_XmlHelper::ChildText(node, "ProductCap", kMax);
  if (device->m_UUID.empty() || device->m_DeviceType.empty()) {
    fail(error, "a device without UDN or deviceType");
    return nullptr;
  }

  for (pugi::xml_node icon = PLT_XmlHelper::Child(PLT_XmlHelper::Child(node, "iconList"), "icon"); icon;
       icon = icon.next_sibling()) {
    if (icon.type() != pugi::node_element || PLT_XmlHelper::LocalName(icon) != "icon") continue;
    if (device->m_Icons.size() >= PLT_Constants::kMaxIcons) break;
    Icon entry{PLT_XmlHelper::ChildText(icon, "mimetype", kMax),
               readInt(PLT_XmlHelper::ChildText(icon, "width", 16)),
               readInt(PLT_XmlHelper::ChildText(icon, "height", 16)),
               readInt(PLT_XmlHelper::ChildText(icon, "depth", 16)),
               {}};
    // An icon elsewhere is only dropped: nothing fetches icons here.
    if (resolveOnHost(base, location, PLT_XmlHelper::ChildText(icon, "url", kMax), entry.url) &&
        !entry.url.empty())
      device->m_Icons.push_back(std::move(entry));
  }

  pugi::xml_node services = PLT_XmlHelper::Child(node, "serviceList");
  for (pugi::xml_node service = services.first_child(); service; service = service.next_sibling()) {
    if (service.type() != pugi::node_element || PLT_XmlHelper::LocalName(service) != "service") continue;
    if (device->m_Services.size() >= PLT_Constants::kMaxServicesPerDevice || allowance.services == 0) break;
    std::string scpd, control, event;
    if (!resolveOnHost(base, location, PLT_XmlHelper::ChildText(service, "SCPDURL", kMax), scpd) ||
        !resolveOnHost(base, location, PLT_XmlHelper::ChildText(service, "controlURL", kMax), control) ||
        !resolveOnHost(base, location, PLT_XmlHelper::ChildText(service, "eventSubURL", kMax), event)) {
      fail(error, "a service URL is not on the device's host");
      return nullptr;
    }
    std::string type = PLT_XmlHelper::ChildText(service, "serviceType", kMax);
    if (type.empty() || scpd.empty()) continue;
    --allowance.services;
    device->m_Services.push_back(
        std::make_shared<PLT_Service>(std::move(type), PLT_XmlHelper::ChildText(service, "serviceId", kMax),
                                      std::move(scpd), std::move(control), std::move(event)));
  }

  pugi::xml_node embedded = PLT_XmlHelper::Child(node, "deviceList");
  for (pugi::xml_node child = embedded.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element || PLT_XmlHelper::LocalName(child) != "device") continue;
    if (depth + 1 >= PLT_Constants::kMaxDeviceDepth ||
        device->m_EmbeddedDevices.size() >= PLT_Constants::kMaxEmbeddedDevices || allowance.devices == 0)
      break;
    PLT_DeviceDataReference sub = Parse(child, location, base, depth + 1, allowance, error);
    if (!sub) return nullptr;
    sub->m_Parent = device;
    device->m_EmbeddedDevices.push_back(std::move(sub));
  }
  return device;
}

std::string PLT_DeviceData::GetIconUrl() const {
  const Icon* best = nullptr;
  for (const Icon& icon : m_Icons)
    if (!best || int64_t(icon.width) * icon.height > int64_t(best->width) * best->height) best = &icon;
  return best ? best->url : std::string();
}

NPT_Result PLT_DeviceData::SetApplicationUrl(std::string url) {
  std::lock_guard lock(m_Mutex);
  m_ApplicationUrl = std::move(url);
  return NPT_SUCCESS;
}

std::string PLT_DeviceData::GetApplicationUrl() const {
  std::lock_guard lock(m_Mutex);
  return m_ApplicationUrl;
}

std::shared_ptr<PLT_Service> PLT_DeviceData::FindServiceByType(std::string_view pattern) const {
  for (const auto& service : m_Services)
    if (PLT_Service::TypeMatches(service->GetServiceType(), pattern)) return service;
  return nullptr;
}

PLT_DeviceDataReference PLT_DeviceData::FindDeviceByUUID(std::string_view uuid) {
  if (m_UUID == uuid) return m_Self.lock();
  for (const auto& device : m_EmbeddedDevices)
    if (auto found = device->FindDeviceByUUID(uuid)) return found;
  return nullptr;
}

std::vector<PLT_DeviceDataReference> PLT_DeviceData::AllDevices() {
  std::vector<PLT_DeviceDataReference> devices{m_Self.lock()};
  for (const auto& device : m_EmbeddedDevices) {
    auto below = device->AllDevices();
    devices.insert(devices.end(), below.begin(), below.end());
  }
  return devices;
}

PLT_DeviceDataReference PLT_DeviceData::GetRoot() {
  PLT_DeviceDataReference device = m_Self.lock();
  while (device) {
    auto parent = device->m_Parent.lock();
    if (!parent) break;
    device = parent;
  }
  return device;
}

}  // namespace crvn
