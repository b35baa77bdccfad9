#include "tests/corvanetvsdk/facade/FakeNeighbours.h"

#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/CRVNModel/TargetDeviceChoice.h"
#include "platform/text/Format.h"

namespace crvn::test {

namespace {
std::string uuidOf(const std::shared_ptr<CRVNRendererDevice>& device) {
  return device ? device->uuid().value_or("") : "none";
}

class FakeProxy final : public CRVNStreamingProxy {
 public:
  explicit FakeProxy(CallLog& log) : log_(log) {}
  bool start() override {
    log_.add(CRVNNetworking::networkRunLoop() ? "proxy start (network thread running)" : "proxy start");
    return true;
  }
  void stop() override { log_.add("proxy stop"); }

 private:
  CallLog& log_;
};

class FakeControlPoint final : public CRVNUPnPControlPoint {
 public:
  explicit FakeControlPoint(CallLog& log) : log_(log) {}
  void start() override { log_.add("UPnP start"); }
  void stop() override { log_.add("UPnP stop"); }
  void searchForRenderers() override { log_.add("UPnP searchForRenderers"); }
  void stopLookingForRenderers() override { log_.add("UPnP stopLookingForRenderers"); }
  void lookForKnownDevices() override { log_.add("UPnP lookForKnownDevices"); }

 private:
  CallLog& log_;
};

class FakeCast final : public CRVNCastSender {
 public:
  explicit FakeCast(CallLog& log) : log_(log) {}
  void setAppID(const std::string& appID) override { log_.add("Cast setAppID " + appID); }
  void scanChromecastDevices() override { log_.add("Cast scanChromecastDevices"); }
  void stopScanningChromecastDevices() override { log_.add("Cast stopScanningChromecastDevices"); }
  void pause() override { log_.add("Cast pause"); }
  void seekToPosition(double seconds) override { log_.add(format("Cast seekToPosition %g", seconds)); }
  void disconnectChromecastDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    log_.add("Cast disconnect " + uuidOf(device));
  }
  void stopChromecastDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    log_.add("Cast stop " + uuidOf(device));
  }

 private:
  CallLog& log_;
};

class FakeHLS final : public CRVNHLSStore {
 public:
  explicit FakeHLS(CallLog& log) : log_(log) {}
  void stopScreenGrabbing() override { log_.add("HLS stopScreenGrabbing"); }

 private:
  CallLog& log_;
};

class FakeRoku final : public CRVNRokuFinder {
 public:
  explicit FakeRoku(CallLog& log) : log_(log) {}
  void setRokuChannelID(const std::string& channelID) override {
    log_.add("Roku setRokuChannelID " + channelID);
  }
  void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    log_.add("Roku pause " + uuidOf(device));
  }
  void seekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>& device) override {
    log_.add(format("Roku seek %llu ", (unsigned long long)seconds) + uuidOf(device));
  }
  void installPlayerOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    log_.add("Roku install " + uuidOf(device));
  }

 private:
  CallLog& log_;
};

class FakeTelevision final : public CRVNReceiverAppTV {
 public:
  FakeTelevision(CallLog& log, std::string name, bool cmaf)
      : log_(log), name_(std::move(name)), cmaf_(cmaf) {}
  bool doesSupportCMAF() override { return cmaf_; }
  void launchAppStoreIfNotInstalled() override { log_.add(name_ + " launchAppStoreIfNotInstalled"); }

 private:
  CallLog& log_;
  std::string name_;
  bool cmaf_;
};

class FakeSamsung final : public CRVNSamsungFinder {
 public:
  FakeSamsung(CallLog& log, const std::map<std::string, bool>& televisions)
      : log_(log), televisions_(televisions) {}
  void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    log_.add("Samsung pause " + uuidOf(device));
  }
  void seekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>& device) override {
    log_.add(format("Samsung seek %llu ", (unsigned long long)seconds) + uuidOf(device));
  }
  std::shared_ptr<CRVNReceiverAppTV> deviceWithDLNAUUID(const std::string& uuid) override {
    auto found = televisions_.find(uuid);
    return found == televisions_.end()
               ? nullptr
               : std::make_shared<FakeTelevision>(log_, "Samsung " + uuid, found->second);
  }
  void installSamsungAppOnDevice(const std::string& host) override { log_.add("Samsung install " + host); }

 private:
  CallLog& log_;
  const std::map<std::string, bool>& televisions_;
};

class FakeLG final : public CRVNLGFinder {
 public:
  FakeLG(CallLog& log, const std::map<std::string, bool>& televisions, const std::set<std::string>& devices)
      : log_(log), televisions_(televisions), devices_(devices) {}
  void startConnectSDKSearch() override { log_.add("LG startConnectSDKSearch"); }
  std::shared_ptr<CRVNReceiverAppTV> deviceWithHost(const std::string& host) override {
    auto found = televisions_.find(host);
    return found == televisions_.end() ? nullptr
                                       : std::make_shared<FakeTelevision>(log_, "LG " + host, found->second);
  }
  void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    log_.add("LG pause " + uuidOf(device));
  }
  void seekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>& device) override {
    log_.add(format("LG seek %llu ", (unsigned long long)seconds) + uuidOf(device));
  }
  void stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    log_.add("LG stop " + uuidOf(device));
  }
  bool isLGTVWSDevice(const std::shared_ptr<CRVNRendererDevice>& device) override {
    return devices_.count(uuidOf(device)) > 0;
  }
  void playStopped(const std::shared_ptr<CRVNRendererDevice>& device) override {
    log_.add("LG playStopped " + uuidOf(device));
  }

 private:
  CallLog& log_;
  const std::map<std::string, bool>& televisions_;
  const std::set<std::string>& devices_;
};
}  // namespace

void CallLog::add(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> CallLog::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void CallLog::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

FamilyDevice::FamilyDevice(CallLog& log, std::string uuid, CRVNRendererType type, std::string alias,
                           std::string host, std::string name)
    : log_(log), type_(type) {
  setUuid(uuid);
  if (!alias.empty()) setAlias(alias);
  if (!host.empty()) setHost(host);
  setFriendlyName(name.empty() ? uuid : name);
}

bool FamilyDevice::respondsTo(CRVNPlayerPresentationMember member) const {
  if (member == CRVNPlayerPresentationMember::setPlaybackURL) return answersSetPlaybackURL;
  if (member == CRVNPlayerPresentationMember::getDLNAUUID) return dlnaUUID.has_value();
  return CRVNRendererDevice::respondsTo(member);
}

void FamilyDevice::setPlaybackURL(std::optional<std::string> url) {
  log_.add("device setPlaybackURL " + url.value_or("none"));
}

FakeRenderer::FakeRenderer(CallLog& log, std::shared_ptr<CRVNRendererDevice> device)
    : log_(log), device_(std::move(device)) {}

void FakeRenderer::setVolume(float volume) { log_.add(format("renderer setVolume %g", double(volume))); }
void FakeRenderer::setStopRetry(bool stopRetry) {
  log_.add(format("renderer setStopRetry %d", int(stopRetry)));
}
void FakeRenderer::setRetryFlag(bool retry) { log_.add(format("renderer setRetryFlag %d", int(retry))); }
void FakeRenderer::addToggleMuteTask() { log_.add("renderer addToggleMuteTask"); }
void FakeRenderer::addChangeVolumeTask(float volume) {
  log_.add(format("renderer addChangeVolumeTask %g", double(volume)));
}

void FakeRenderer::playItem(const std::string& uri, int64_t resourceDuration) {
  auto item = std::make_shared<CRVNMediaItem>(uri, std::string("item"), resourceDuration);
  item->setMediaType(CRVNMediaType::Video);
  playlist_ = std::make_shared<CRVNMediaPlayList>();
  playlist_->setCurrentMediaItem(item);
}

void FakeRenderer::report(const std::string& transportState, double trackDuration, double trackPosition) {
  state_->beginUpdates();
  state_->didReceiveTransportInfo(transportState, "OK", 1);
  state_->didReceivePositionInfo(1, "", "", trackDuration, trackPosition);
  state_->endUpdates();
}

CRVNRendererRegistry::DeviceList FakeRegistry::rendererDevices() const {
  std::lock_guard lock(mutex_);
  return devices_;
}

std::shared_ptr<CRVNRendererDevice> FakeRegistry::currentDevice() const {
  auto renderer = currentMediaRenderer();
  return renderer ? renderer->rendererDevice() : nullptr;
}

std::shared_ptr<CRVNRenderer> FakeRegistry::currentMediaRenderer() const {
  std::lock_guard lock(mutex_);
  auto found = renderers_.find(current_);
  return found == renderers_.end() ? nullptr : found->second;
}

std::shared_ptr<FakeRenderer> FakeRegistry::rendererOf(const std::string& uuid) const {
  std::lock_guard lock(mutex_);
  auto found = renderers_.find(uuid);
  return found == renderers_.end() ? nullptr : found->second;
}

bool FakeRegistry::setCurrentDeviceWithUUID(const std::string& uuid, bool silentInit) {
  std::lock_guard lock(mutex_);
  return select("setCurrentDeviceWithUUID", uuid, renderers_.count(uuid) > 0, silentInit);
}

bool FakeRegistry::setCurrentDevice(const std::shared_ptr<CRVNRendererDevice>& device, bool silentInit) {
  TargetDeviceChoice record;
  record.choose(device);
  std::lock_guard lock(mutex_);
  return select("setCurrentDevice", device ? device->uuid().value_or("") : "",
                record.findIn(devices_) != nullptr, silentInit);
}

bool FakeRegistry::select(const std::string& what, const std::string& uuid, bool listed, bool silentInit) {
  if (!listed) {
    log_.add("registry alert: " + uuid + " is no longer available");
    return false;
  }
  log_.add(format("registry %s %s %d", what.c_str(), uuid.c_str(), int(silentInit)));
  current_ = uuid;
  return true;
}

void FakeRegistry::play(std::shared_ptr<CRVNMediaItem> item, bool force,
                        std::shared_ptr<const CRVNPlaybackOptions>) {
  log_.add(format("registry play %s %s %d", item->filename().value_or("").c_str(),
                  item->title().value_or("").c_str(), int(force)));
}

void FakeRegistry::seek(double seconds) { log_.add(format("registry seek %g", seconds)); }
void FakeRegistry::setAutoplay(int32_t mode) { log_.add(format("registry setAutoplay %d", mode)); }
void FakeRegistry::removePlatinumRendererDevicesAndReload(bool reload) {
  log_.add(format("registry removePlatinumRendererDevicesAndReload %d", int(reload)));
}

void FakeRegistry::observeDevicesList(const void*, std::function<void(const DeviceList&)> callback) {
  std::lock_guard lock(mutex_);
  listObservers_.push_back(std::move(callback));
}

void FakeRegistry::observeCurrentMediaRendererMute(const void*, std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  muteObservers_.push_back(std::move(callback));
}

void FakeRegistry::setDevices(DeviceList devices) {
  std::vector<std::function<void(const DeviceList&)>> observers;
  {
    std::lock_guard lock(mutex_);
    devices_ = devices;
    for (const auto& device : devices) {
      const std::string uuid = device->uuid().value_or("");
      if (!renderers_.count(uuid)) renderers_[uuid] = std::make_shared<FakeRenderer>(log_, device);
    }
    observers = listObservers_;
  }
  for (const auto& observer : observers) observer(devices);
}

void FakeRegistry::muteChanged() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(mutex_);
    observers = muteObservers_;
  }
  for (const auto& observer : observers) observer();
}

bool FakeStreamingServer::start(std::error_code&) {
  log_.add("HTTP server start");
  return true;
}

void FakeStreamingServer::setDocumentRoot(const std::string& path) {
  log_.add("HTTP server setDocumentRoot " + path);
  std::lock_guard lock(mutex_);
  root_ = path;
}

std::optional<std::string> FakeStreamingServer::URLForLocalPath(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!url_ || root_.empty() || path.rfind(root_ + "/", 0) != 0) return std::nullopt;
  return *url_ + path.substr(root_.size());
}

FakeNeighbours::FakeNeighbours() : registry(std::make_shared<FakeRegistry>(log)) {
  CRVNNeighbours::setStreamingServerMaker(
      [this] { return std::make_shared<FakeStreamingServer>(log, serverURL); });
  CRVNNeighbours::setStreamingProxyMaker([this] { return std::make_shared<FakeProxy>(log); });
  CRVNNeighbours::setUPnPControlPointMaker([this] { return std::make_shared<FakeControlPoint>(log); });
  CRVNNeighbours::setRendererRegistryMaker(
      [this](std::shared_ptr<CRVNUPnPControlPoint>) { return registry; });
  CRVNNeighbours::setCastSenderMaker([this] { return std::make_shared<FakeCast>(log); });
  CRVNNeighbours::setHLSStoreMaker([this] { return std::make_shared<FakeHLS>(log); });
  CRVNNeighbours::setRokuFinderMaker([this] { return std::make_shared<FakeRoku>(log); });
  CRVNNeighbours::setRelayFinderMaker([this] {
    log.add("RAZFinder onlyInstance");
    return std::make_shared<CRVNRelayFinder>();
  });
  CRVNNeighbours::setSamsungFinderMaker([this] {
    log.add("SAMSUNGWSFinder onlyInstance");
    return std::make_shared<FakeSamsung>(log, samsungTelevisionsByDLNAUUID);
  });
  CRVNNeighbours::setLGFinderMaker(
      [this] { return std::make_shared<FakeLG>(log, lgTelevisionsByHost, lgDeviceUUIDs); });
}

}  // namespace crvn::test
