#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "corvanetvsdk/CRVNModel/CRVNCodec.h"
#include "platform/text/Format.h"

namespace crvn {
namespace {

constexpr char kLocalDeviceUUID[] = "iOS";
constexpr char kWildcardCodec[] = "0/0/0";

std::string upper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return result;
}

// Containment without regard to case; a missing text contains nothing.
bool containsIgnoringCase(const std::optional<std::string>& text, std::string_view word) {
  return text && upper(*text).find(upper(word)) != std::string::npos;
}

std::optional<std::string> hostOfURL(const std::string& text) {
  auto url = boost::urls::parse_uri_reference(text);
  if (!url || !url->has_authority()) return std::nullopt;
  std::string host = url->host_address();
  if (host.empty()) return std::nullopt;
  return host;
}

std::optional<std::string> firstWord(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto end = std::find_if(text->begin(), text->end(), [](unsigned char c) { return std::isspace(c); });
  return std::string(text->begin(), end);
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }

std::mutex& currentDeviceSourceMutex() {
  static std::mutex mutex;
  return mutex;
}
CRVNRendererDevice::CurrentDeviceSource& currentDeviceSourceSlot() {
  static CRVNRendererDevice::CurrentDeviceSource source;
  return source;
}

}  // namespace

CRVNRendererDevice::CRVNRendererDevice() : _supportedCodecs{CRVNCodec::codecWithServerString(kWildcardCodec)} {}

CRVNRendererDevice::CRVNRendererDevice(std::optional<std::string> friendlyName, std::optional<std::string> modelName,
                                       std::optional<std::string> modelNumber, std::optional<std::string> location,
                                       std::optional<std::string> uuid, std::optional<std::string> iconURL)
    : CRVNRendererDevice() {
  // The base's own setters: a family's overrides do not exist yet during construction.
  CRVNRendererDevice::setFriendlyName(std::move(friendlyName));
  write(_modelName, std::move(modelName));
  write(_modelNumber, std::move(modelNumber));
  write(_iconURL, std::move(iconURL));
  CRVNRendererDevice::setUuid(std::move(uuid));
  CRVNRendererDevice::setLocation(std::move(location));
  _supportsNativeHLS = true;
}

std::shared_ptr<CRVNRendererDevice> CRVNRendererDevice::currentDevice() {
  CurrentDeviceSource source;
  {
    std::lock_guard lock(currentDeviceSourceMutex());
    source = currentDeviceSourceSlot();
  }
  return source ? source() : nullptr;
}

void CRVNRendererDevice::setCurrentDeviceSource(CurrentDeviceSource source) {
  std::lock_guard lock(currentDeviceSourceMutex());
  currentDeviceSourceSlot() = std::move(source);
}

std::optional<std::string> CRVNRendererDevice::name() const { return read(_friendlyName); }
std::optional<std::string> CRVNRendererDevice::uuid() const { return read(_uuid); }
CRVNCodecArray CRVNRendererDevice::supportedCodecs() const { return read(_supportedCodecs); }
std::optional<std::vector<std::string>> CRVNRendererDevice::supportedContainers() const {
  return read(_supportedContainers);
}
std::optional<std::vector<std::string>> CRVNRendererDevice::supportedProtocols() const {
  return read(_supportedProtocols);
}
Value CRVNRendererDevice::protocolInfo() const { return read(_protocolInfo); }

std::optional<std::string> CRVNRendererDevice::friendlyName() const { return read(_friendlyName); }
void CRVNRendererDevice::setFriendlyName(std::optional<std::string> friendlyName) {
  if (friendlyName && friendlyName->size() > kMaxFriendlyNameBytes)
    friendlyName = std::string(cutAtCharacter(*friendlyName, kMaxFriendlyNameBytes));
  std::lock_guard lock(_mutex);
  if (friendlyName == _friendlyName) return;
  _shortName = firstWord(friendlyName);
  _friendlyName = std::move(friendlyName);
}
std::optional<std::string> CRVNRendererDevice::modelName() const { return read(_modelName); }
void CRVNRendererDevice::setModelName(std::optional<std::string> modelName) { write(_modelName, std::move(modelName)); }
std::optional<std::string> CRVNRendererDevice::modelDescription() const { return read(_modelDescription); }
void CRVNRendererDevice::setModelDescription(std::optional<std::string> modelDescription) {
  write(_modelDescription, std::move(modelDescription));
}
void CRVNRendererDevice::setUuid(std::optional<std::string> uuid) { write(_uuid, std::move(uuid)); }
std::optional<std::string> CRVNRendererDevice::manufacturer() const { return read(_manufacturer); }
void CRVNRendererDevice::setManufacturer(std::optional<std::string> manufacturer) {
  write(_manufacturer, std::move(manufacturer));
}
std::optional<std::string> CRVNRendererDevice::alias() const { return read(_alias); }
void CRVNRendererDevice::setAlias(std::optional<std::string> alias) { write(_alias, std::move(alias)); }
std::optional<std::string> CRVNRendererDevice::host() const { return read(_host); }
void CRVNRendererDevice::setHost(std::optional<std::string> host) { write(_host, std::move(host)); }
std::vector<std::string> CRVNRendererDevice::addresses() const {
  auto address = host();
  if (!address || address->empty()) return {};
  return {*address};
}
std::optional<std::string> CRVNRendererDevice::resolution() const { return read(_resolution); }
void CRVNRendererDevice::setResolution(std::optional<std::string> resolution) {
  write(_resolution, std::move(resolution));
}
std::optional<std::string> CRVNRendererDevice::productCap() const { return read(_productCap); }
void CRVNRendererDevice::setProductCap(std::optional<std::string> productCap) {
  write(_productCap, std::move(productCap));
}
std::optional<std::string> CRVNRendererDevice::location() const { return read(_location); }
void CRVNRendererDevice::setLocation(std::optional<std::string> location) {
  std::lock_guard lock(_mutex);
  if (location == _location) return;
  _host = location ? hostOfURL(*location) : std::nullopt;
  _location = std::move(location);
}
std::optional<std::string> CRVNRendererDevice::iconURL() const { return read(_iconURL); }
void CRVNRendererDevice::setIconURL(std::optional<std::string> iconURL) { write(_iconURL, std::move(iconURL)); }
std::optional<std::string> CRVNRendererDevice::applicationURL() const { return read(_applicationURL); }
void CRVNRendererDevice::setApplicationURL(std::optional<std::string> applicationURL) {
  write(_applicationURL, std::move(applicationURL));
}
std::optional<std::string> CRVNRendererDevice::modelNumber() const { return read(_modelNumber); }
void CRVNRendererDevice::setModelNumber(std::optional<std::string> modelNumber) {
  write(_modelNumber, std::move(modelNumber));
}
std::optional<std::string> CRVNRendererDevice::manufacturerURL() const { return read(_manufacturerURL); }
void CRVNRendererDevice::setManufacturerURL(std::optional<std::string> manufacturerURL) {
  write(_manufacturerURL, std::move(manufacturerURL));
}
std::optional<std::string> CRVNRendererDevice::modelURL() const { return read(_modelURL); }
void CRVNRendererDevice::setModelURL(std::optional<std::string> modelURL) { write(_modelURL, std::move(modelURL)); }
std::optional<std::string> CRVNRendererDevice::shortName() const { return read(_shortName); }
void CRVNRendererDevice::setSupportedCodecs(CRVNCodecArray codecs) { write(_supportedCodecs, std::move(codecs)); }
void CRVNRendererDevice::setSupportedContainers(std::optional<std::vector<std::string>> containers) {
  write(_supportedContainers, std::move(containers));
}
void CRVNRendererDevice::setSupportedProtocols(std::optional<std::vector<std::string>> protocols) {
  write(_supportedProtocols, std::move(protocols));
}
void CRVNRendererDevice::setProtocolInfo(Value protocolInfo) { write(_protocolInfo, std::move(protocolInfo)); }

CRVNRendererType CRVNRendererDevice::mrType() const {
  return read(_uuid) == kLocalDeviceUUID ? CRVNRendererType::Local : CRVNRendererType::DLNA;
}

bool CRVNRendererDevice::isIOSDevice() const { return read(_uuid) == kLocalDeviceUUID; }

bool CRVNRendererDevice::productCapContainsTizen() const { return containsIgnoringCase(productCap(), "TIZEN"); }

bool CRVNRendererDevice::supportsNativeHLS() const {
  if (productCapContainsTizen()) return true;
  auto deviceAlias = alias();
  if (deviceAlias && upper(*deviceAlias) == "FIRETV") return true;
  return _supportsNativeHLS;
}

int32_t CRVNRendererDevice::maxDLNAURLLength() const {
  return productCapContainsTizen() ? kTizenMaxDLNAURLLength : _maxDLNAURLLength.load();
}

bool CRVNRendererDevice::needsProxy() const {
  if (productCapContainsTizen()) return false;
  auto deviceAlias = alias();
  if (containsIgnoringCase(deviceAlias, "FIRETV")) return false;
  for (const char* proxied :
       {"SAMSUNG", "PANASONICTV", "IPIMediaRenderer", "SharpTV", "ToshibaTV", "TCLTV", "SONYTV", "LGDLNATV"}) {
    if (containsIgnoringCase(deviceAlias, proxied)) return true;
  }
  return _needsProxy;
}

bool CRVNRendererDevice::matchesUUID(const std::string& otherUUID) const {
  auto ownUUID = uuid();
  return ownUUID && *ownUUID == otherUUID;
}

bool CRVNRendererDevice::respondsTo(CRVNPlayerPresentationMember member) const {
  using M = CRVNPlayerPresentationMember;
  switch (member) {
    case M::isIOSDevice:
    case M::matchesUUID:
    case M::iconURL:
    case M::setIconURL:
    case M::applicationURL:
    case M::setApplicationURL:
      return true;
    default:
      return false;
  }
}

Dict CRVNRendererDevice::descriptionDict() const {
  return Dict{
      {"class", className()},
      {"friendlyName", nullToString(friendlyName())},
      {"modelName", nullToString(modelName())},
      {"modelNumber", nullToString(modelNumber())},
      {"location", nullToString(location())},
      {"iconURL", nullToString(iconURL())},
      {"alias", nullToString(alias())},
      {"uuid", nullToString(uuid())},
      {"manufacturer", nullToString(manufacturer())},
      {"modelURL", nullToString(modelURL())},
      {"modelDescription", nullToString(modelDescription())},
      {"shortName", nullToString(shortName())},
      {"host", nullToString(host())},
      {"priority", format("%lu", static_cast<unsigned long>(priority()))},
      {"needsProxy", yesNo(needsProxy())},
      {"resolution", nullToString(resolution())},
      {"name", nullToString(name())},
      {"useRenderingControlService", yesNo(useRenderingControlService())},
      {"canControlVolume", yesNo(canControlVolume())},
      {"canMute", yesNo(canMute())},
      {"hasReceivedServicesData", yesNo(hasReceivedServicesData())},
  };
}

std::string CRVNRendererDevice::description() const {
  // The device's own texts, of any length but its name's, cut as a log line carries them.
  auto text = [](const std::optional<std::string>& value) {
    return value ? clippedForLog(*value) : std::string("(null)");
  };
  return format(
      "CRVNRendererDevice {friendlyName=\"%s\", modelName=\"%s\", UUID=%s, location=%s, manufacturer=\"%s\", "
      "manufacturerURL=\"%s\", modelURL=\"%s\"}",
      friendlyName().value_or("(null)").c_str(), text(modelName()).c_str(), text(uuid()).c_str(),
      text(location()).c_str(), text(manufacturer()).c_str(), text(manufacturerURL()).c_str(),
      text(modelURL()).c_str());
}

std::string CRVNRendererDevice::nullToString(const std::optional<std::string>& text) {
  return text ? *text : std::string("nil");
}

std::optional<std::string> CRVNRendererDevice::nilOrString(const std::optional<std::string>& text) {
  if (text == "nil") return std::nullopt;
  return text;
}

}  // namespace crvn
