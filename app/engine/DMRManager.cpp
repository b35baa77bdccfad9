#include "app/engine/DMRManager.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "app/engine/Features.h"
#include "app/engine/H264EncoderVT.h"
#include "app/engine/MirroringDeviceProfile.h"
#include "app/engine/MirroringEngine.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/facade/CorvaneTV.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/CoalescingTrigger.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"
#include "platform/text/PeerLogScope.h"

namespace crvn {

namespace {

std::string text(const std::optional<std::string>& value) { return value.value_or("(null)"); }

std::string joined(const std::vector<std::string>& items) {
  std::string out = "(";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + ")";
}

// Plain, case-sensitive order of friendly names as a person reads them in
// the windows: a control character a name starts with, which the windows
// leave out, does not put its device before the others, and names that read
// alike stand together. Those are in the order of their uuids and hosts, so
// that the lists are the same however the devices were announced.
void sortByFriendlyName(DMRManager::DeviceList& devices) {
  struct Named {
    std::string read, shown, uuid, host;
    DMRManager::Device device;
  };
  std::vector<Named> named;
  named.reserve(devices.size());
  for (auto& device : devices) {
    const std::string name = device->friendlyName().value_or("");
    named.push_back({nameAsRead(name), shownText(name), device->uuid().value_or(""),
                     device->host().value_or(""), device});
  }
  std::stable_sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
    return std::tie(a.read, a.shown, a.uuid, a.host) < std::tie(b.read, b.shown, b.uuid, b.host);
  });
  for (size_t i = 0; i < named.size(); ++i) devices[i] = std::move(named[i].device);
}

}  // namespace

std::shared_ptr<DMRManager> DMRManager::sharedInstance() {
  static std::shared_ptr<DMRManager> instance = [] {
    std::shared_ptr<DMRManager> manager(new DMRManager(MirroringEngine::sharedInstance()));
    manager->start();
    return manager;
  }();
  return instance;
}

DMRManager::DMRManager(std::shared_ptr<MirroringEngine> mirroringEngine)
    : engine(std::move(mirroringEngine)), startQueue_(SerialQueue::create("CorvaneTV start")) {
  _supportNativePlayers = true;
  _supportNativePlayers = H264EncoderVT::isHWAcceleratedEncoderAvailable();
}

void DMRManager::start() {
  CRVNLog(this, "The device layer runs in the application");
  CorvaneTV::setExtension(false);
  sharedSettings()->set("supportNativePlayers", Value(_supportNativePlayers));
  updateMirroringDeviceProfile(nullptr);
  // The device layer's start (network service, capability document, services)
  // takes seconds on a loaded machine: it runs off the main queue, so that the
  // windows show meanwhile, and the lists follow it there.
  CorvaneTV::startWithDelegateOnQueue(engine.get(), std::make_unique<Features>(), startQueue_,
                                      [this] { deviceLayerDidStart(); });
}

void DMRManager::deviceLayerDidStart() {
  refreshSupportedDeviceList();
  // However often peers on the network change the count, the lists are made
  // a few times a second at most.
  listRefresh_ = CoalescingTrigger::create(kListRefreshInterval, kListRefreshBurst, [this] {
    // Strangers who announce devices and take them away again pay for the
    // lines of the refreshes they cause, not the program's own events.
    const PeerLogScope work(PeerLogScope::Carried{.stranger = !ownListChange_.exchange(false)});
    CRVNLog(this, "The number of detected devices changed. Refresh the supported devices list.");
    refreshSupportedDeviceList();
  });
  auto& facade = CorvaneTV_DevicesAndMedia::sharedInstance();
  facade.deviceCountObservable().observe(this, [this](const int32_t&, const int32_t&) {
    if (!PeerLogScope::isStrangerAtWork()) ownListChange_ = true;
    listRefresh_->request();
  });
  facade.settledSearchesObservable().observe(
      this, [this](const int32_t&, const int32_t& settled) { searchDidSettle(settled); });
  deviceLayerStarted_ = true;
  if (facade.settledSearches() > 0) searchDidSettle(facade.settledSearches());
}

void DMRManager::searchDidSettle(int32_t settledSearches) {
  CRVNLog(this, "The search for TVs has settled. Refresh the supported devices list.");
  refreshSupportedDeviceList();
  _settledSearchesObservable.setAlways(settledSearches);
}

const std::vector<std::string>& DMRManager::validAliasses() {
  static const std::vector<std::string> aliases{"CAST"};
  return aliases;
}

std::vector<std::string> DMRManager::otherSupportedAliasValidAliasses() const {
  static const std::vector<std::string> all{"CAST",      "CASTGoogle", "SamsungTV",   "SonyTV",
                                            "PhilipsTV", "FireTV",     "FireTVFling", "PanasonicTV",
                                            "LGDLNATV",  "ROKU",       "ARCELIK",     "FIRETVDIAL",
                                            "ToshibaTV", "TCLTV",      "HisenseTV",   "SharpTV"};
  std::vector<std::string> others;
  const auto& supported = validAliasses();
  for (const auto& alias : all)
    if (std::find(supported.begin(), supported.end(), alias) == supported.end()) others.push_back(alias);
  CRVNLog(this, format("Other supported device aliases:  %s", joined(others).c_str()));
  return others;
}

const std::vector<std::string>& DMRManager::validAliasesForFastSearch() {
  static const std::vector<std::string> aliases{
      "LGTVNative",  "LGDLNATV",         "FireTV",    "SamsungTVNative", "SamsungTV", "CAST",
      "PanasonicTV", "IPIMediaRenderer", "SharpTV",   "ToshibaTV",       "TCLTV",     "SonyTV",
      "RAZSamsung",  "RAZRoku",          "OONCMAFLG", "OONTSLG",         "OONTS"};
  return aliases;
}

DMRManager::DeviceList DMRManager::supportedDevices() const {
  std::scoped_lock lock(mutex);
  return _supportedDevices;
}

DMRManager::DeviceList DMRManager::otherSupportedAliasDevices() const {
  std::scoped_lock lock(mutex);
  return _otherSupportedAliasDevices;
}

DMRManager::Device DMRManager::currentDevice() const {
  std::scoped_lock lock(mutex);
  return _currentDevice;
}

void DMRManager::setCurrentDevice(Device device) {
  {
    std::scoped_lock lock(mutex);
    choice_.choose(device);
  }
  // The device layer follows the same record; it selects nothing of its own.
  CorvaneTV_DevicesAndMedia::setChosenDevice(device);
  makeCurrent(std::move(device));
}

void DMRManager::chooseDevice(Device device) {
  std::scoped_lock lock(mutex);
  choice_.choose(device);
}

bool DMRManager::hasChosenDevice() const {
  std::scoped_lock lock(mutex);
  return choice_.hasChoice();
}

void DMRManager::makeCurrent(Device device) {
  Device old;
  {
    std::scoped_lock lock(mutex);
    if (_currentDevice == device) return;
    old = std::exchange(_currentDevice, device);
  }
  if (old) old->setIsCurrentDevice(false);
  if (device) device->setIsCurrentDevice(true);
  updateMirroringDeviceProfile(device);
  _currentDeviceObservable.set(device);
  NotificationCenter::defaultCenter().post(Notification(CRVNCurrentDeviceChangedNotification, device));
}

void DMRManager::updateMirroringDeviceProfile(const Device& device) {
  MirroringDeviceProfile::Profile profile;
  profile.alias = device ? device->alias().value_or("") : "SamsungTV";
  profile.isCMAF = device && (device->mrType() == CRVNRendererType::Chromecast ||
                              CorvaneTV_DevicesAndMedia::doesSupportCMAF(device));
  profile.isHLS = false;
  MirroringDeviceProfile::setCurrent(std::move(profile));
}

void DMRManager::refreshSupportedDeviceList() {
  CRVNLog(this, "Refresh the supported devices list");
  DeviceList list;
  const Device current = currentDevice();
  for (const Device& device : CorvaneTV_DevicesAndMedia::detectedMediaRenderersForAliases(validAliasses())) {
    CRVNLog(this, format("Add a supported device \"%s\": host \"%s\", alias \"%s\", description: %s",
                         text(device->friendlyName()).c_str(), text(device->host()).c_str(),
                         text(device->alias()).c_str(), device->description().c_str()));
    list.push_back(device);
  }
  sortByFriendlyName(list);
  // The chosen TV is found again as the record the user picked, whether it
  // was current or away: a record of its uuid at another host is not it.
  // The TV played to when the user picked another stays current while its
  // play is stopped, as long as it is listed.
  Device found;
  bool playedToIsGone = false;
  std::string chosenName;
  std::string chosenHost;
  {
    std::scoped_lock lock(mutex);
    _supportedDevices = list;
    if (current && !choice_.isChosen(current)) {
      found = TargetDeviceChoice::of(current).findIn(list);
      playedToIsGone = !found;
    }
    if (!found) found = choice_.findIn(list);
    chosenName = choice_.friendlyName();
    chosenHost = choice_.host();
  }
  // Gone, the TV played to leaves nothing to stop there: the device layer follows the pick now.
  if (playedToIsGone && found) CorvaneTV_DevicesAndMedia::setChosenDevice(found);
  if (found) {
    if (!current)
      CRVNLog(this, format("The chosen TV \"%s\" is back at %s: it is the TV again", chosenName.c_str(),
                           text(found->host()).c_str()));
    makeCurrent(found);
  } else {
    if (!engine->isIdle()) {
      CRVNLog(this, "Target device has been lost, stop mirroring");
      if (engine->currentState() == int(MirroringEngineState::stopping))
        CRVNLog(this, "MirroringEngine is already in stopping state. Not calling stopMirroing again!");
      else
        engine->stopMirroringWithCompletionBlock(nullptr);
    }
    // The TV that left is the one played to when the user had picked another,
    // which is not listed either.
    if (playedToIsGone)
      CRVNLog(this, format("The TV played to \"%s\" is gone from %s, and the chosen TV \"%s\" is not "
                           "listed at %s: no TV is chosen until it is back there or the user picks another",
                           text(current->friendlyName()).c_str(), text(current->host()).c_str(),
                           chosenName.c_str(), chosenHost.c_str()));
    else if (current)
      CRVNLog(this, format("The chosen TV \"%s\" is gone from %s: no TV is chosen until it is back there "
                           "or the user picks another",
                           chosenName.c_str(), chosenHost.c_str()));
    makeCurrent(nullptr);
  }
  refreshOtherSupportedAliasDeviceList();
  _supportedDevicesObservable.setAlways(list);
  CRVNLog(this, format("%lu supported devices available after the list refresh",
                       static_cast<unsigned long>(list.size())));
}

void DMRManager::refreshOtherSupportedAliasDeviceList() {
  CRVNLog(this, "Refresh the other supported alias devices list");
  DeviceList list;
  for (const Device& device :
       CorvaneTV_DevicesAndMedia::detectedMediaRenderersForAliases(otherSupportedAliasValidAliasses())) {
    CRVNLog(this,
            format("Add a other supported alias device \"%s\": host \"%s\", alias \"%s\", description: %s",
                   text(device->friendlyName()).c_str(), text(device->host()).c_str(),
                   text(device->alias()).c_str(), device->description().c_str()));
    list.push_back(device);
  }
  sortByFriendlyName(list);
  {
    std::scoped_lock lock(mutex);
    _otherSupportedAliasDevices = list;
  }
  CRVNLog(this, format("%lu other supported alias devices available after the list refresh",
                       static_cast<unsigned long>(list.size())));
}

DMRManager::Device DMRManager::getSupportedDeviceWithFriendlyName(
    const std::optional<std::string>& name) const {
  if (!name) return nullptr;
  for (const Device& device : supportedDevices())
    if (device->friendlyName() == name) return device;
  return nullptr;
}

int64_t DMRManager::getSupportedDeviceIndexWithFriendlyName(const std::optional<std::string>& name) const {
  const DeviceList list = supportedDevices();
  const Device device = getSupportedDeviceWithFriendlyName(name);
  const auto at = std::find(list.begin(), list.end(), device);
  return device && at != list.end() ? int64_t(at - list.begin()) : -1;
}

std::string DMRManager::currentDeviceAlias() const {
  const Device device = currentDevice();
  if (!device) {
    CRVNLog(this, "WARNING: No current device when its alias is requested");
    return "SamsungTV";
  }
  return device->alias().value_or("");
}

bool DMRManager::isCurrentDeviceCMAF() const {
  const Device device = currentDevice();
  if (!device) return false;
  return device->mrType() == CRVNRendererType::Chromecast ||
         CorvaneTV_DevicesAndMedia::doesSupportCMAF(device);
}

bool DMRManager::doesCurrentDeviceSupport4KResolution() const {
  const Device device = currentDevice();
  if (!device) return false;
  const std::string alias = device->alias().value_or("");
  const bool samsung =
      alias == "SamsungTV" || alias == "SamsungTVNative" || alias == "SamsungTVNative_Manual";
  return samsung && device->productCap().value_or("").find("UHD_SCREEN") != std::string::npos;
}

bool DMRManager::doesCurrentDeviceSupportFastSearch() const {
  const Device device = currentDevice();
  std::optional<std::string> alias = device ? device->alias() : std::nullopt;
  if (!alias) alias = const_cast<DMRManager*>(this)->sharedSettings()->stringValue("device.alias");
  if (!alias) return false;
  const auto& fast = validAliasesForFastSearch();
  return std::find(fast.begin(), fast.end(), *alias) != fast.end();
}

UserDefaults& DMRManager::getUserDefaults() { return UserDefaults::standard(); }

std::shared_ptr<UserDefaults> DMRManager::sharedSettings() { return UserDefaults::suite(kSettingsGroupID); }

}  // namespace crvn
