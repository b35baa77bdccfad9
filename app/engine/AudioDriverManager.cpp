#include "app/engine/AudioDriverManager.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/paths/Paths.h"
#include "platform/paths/Resources.h"
#include "platform/text/Format.h"
#include "platform/values/Json.h"

namespace crvn {

// Downloads in flight, so that a manager is never destroyed under one.
struct DownloadTracker {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;

  void begin() {
    std::lock_guard guard(mutex);
    ++running;
  }
  void end() {
    std::lock_guard guard(mutex);
    --running;
    idle.notify_all();
  }
  // Downloads end by their own time-out; this waits a little longer at most.
  void waitUntilIdle() {
    std::unique_lock guard(mutex);
    idle.wait_for(guard, std::chrono::seconds(60), [this] { return running == 0; });
  }
};

namespace {

std::mutex instanceMutex;
std::unique_ptr<AudioDriverManager>& instanceSlot() {
  static std::unique_ptr<AudioDriverManager> instance;
  return instance;
}

// NSString intValue: optional white space and sign, then digits; 0 otherwise.
int intValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return int(negative ? -value : value);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  if (text.empty()) parts.emplace_back();
  return parts;
}

// The bound of an entry: none when the key is missing; a non-string bound
// makes the entry invalid.
struct Bound {
  bool valid = true;
  std::optional<std::string> text;
};

Bound boundOf(const Value& entry, const char* key) {
  const Value& value = entry[key];
  if (value.isNull()) return {};
  if (!value.asString()) return {false, std::nullopt};
  return {true, *value.asString()};
}

bool isHttpURL(const std::string& url) {
  std::string lower(url.substr(0, 8));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return (lower.starts_with("http://") && url.size() > 7) || (lower.starts_with("https://") && url.size() > 8);
}

std::string timeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text;
}

// What a sound server that took no call is, as the log says it.
const char* soundServerIs(SoundServerState state) {
  return state == SoundServerState::notRunning ? "is not running" : "does not answer";
}

// The output is no longer the driver: the user chose another one meanwhile.
std::string outputChosenMeanwhileLine() {
  return format("Don't restore the system sound output, because \"%s\" is no longer selected",
                AudioDriverManager::kDriverName);
}

std::optional<std::string> readFile(const std::filesystem::path& path, size_t maxBytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path.string();
    return std::nullopt;
  }
  std::string data;
  data.resize(maxBytes + 1);
  in.read(data.data(), std::streamsize(data.size()));
  data.resize(size_t(in.gcount()));
  if (data.size() > maxBytes) {
    error = "file too large: " + path.string();
    return std::nullopt;
  }
  return data;
}

}  // namespace

AudioDriverManager& AudioDriverManager::sharedInstance() {
  std::lock_guard guard(instanceMutex);
  auto& slot = instanceSlot();
  if (!slot) {
    slot.reset(new AudioDriverManager());
    slot->loadAudioDriversListFromCache();
    slot->updateAudioDriversListFromServer();
  }
  return *slot;
}

void AudioDriverManager::resetSharedInstanceForTesting() {
  std::unique_ptr<AudioDriverManager> old;
  {
    std::lock_guard guard(instanceMutex);
    old = std::move(instanceSlot());
  }
}

AudioDriverManager::AudioDriverManager()
    : runningOSVersion(currentOSVersion()), downloads(std::make_shared<DownloadTracker>()) {}

AudioDriverManager::~AudioDriverManager() {
  waitForSoundServerWork();
  downloads->waitUntilIdle();
}

OSVersion AudioDriverManager::currentOSVersion() {
  utsname name{};
  if (uname(&name) != 0) return {};
  const std::string release(name.release);
  OSVersion version;
  uint16_t* parts[3] = {&version.major, &version.minor, &version.patch};
  size_t i = 0;
  for (int part = 0; part < 3 && i < release.size(); ++part) {
    unsigned value = 0;
    while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i])))
      value = std::min(65535u, value * 10 + unsigned(release[i++] - '0'));
    *parts[part] = uint16_t(value);
    if (i >= release.size() || release[i] != '.') break;
    ++i;
  }
  return version;
}

void AudioDriverManager::setCurrentOSVersionForTesting(OSVersion version) {
  std::lock_guard guard(lock);
  runningOSVersion = version;
}

std::optional<Array> AudioDriverManager::driversList() const {
  std::lock_guard guard(lock);
  return _driversList;
}

std::string AudioDriverManager::originalAudioDevice() const {
  std::lock_guard guard(lock);
  return _originalAudioDevice;
}

// ---- the driver and its devices ----

bool AudioDriverManager::isAudioDeviceCorvaneDriver(const AudioSink& device) { return device.description == kDriverName; }

bool AudioDriverManager::installAudioDriver() {
  std::lock_guard output(outputLock);
  const auto sinks = AudioSystem::sinks();
  if (sinks && std::any_of(sinks->begin(), sinks->end(),
                           [](const AudioSink& s) { return isAudioDeviceCorvaneDriver(s); })) {
    takeOverLeftDriver(*sinks);
    return true;
  }
  // A server that does not answer the listing is not asked to load anything.
  const auto module = sinks ? AudioSystem::loadNullSink(kDriverSinkName, kDriverName) : std::nullopt;
  if (!module) {
    CRVNLog(this, format("ERROR: cannot load the audio driver \"%s\"", kDriverName));
    return false;
  }
  {
    std::lock_guard guard(lock);
    addedDriverModule = *module;
  }
  UserDefaults::standard().set(kAddedAudioDriverModuleKey, Value(int64_t(*module)));
  CRVNLog(this, format("Loaded the audio driver \"%s\"", kDriverName));
  return true;
}

bool AudioDriverManager::installAudioDriverWithConsent() {
  UserDefaults::standard().set(kAudioDriverConsentKey, true);
  return installAudioDriver();
}

bool AudioDriverManager::addAudioDriverIfAgreed() {
  if (isValidAudioDriverInstalled()) {
    std::lock_guard output(outputLock);
    if (const auto sinks = AudioSystem::sinks()) takeOverLeftDriver(*sinks);
    return true;
  }
  if (!UserDefaults::standard().boolForKey(kAudioDriverConsentKey) || isAudioDriverInstalled()) return false;
  CRVNLog(this, "The user agreed to the audio driver before: add it again");
  return installAudioDriver() && isValidAudioDriverInstalled();
}

void AudioDriverManager::takeOverLeftDriver(const std::vector<AudioSink>& sinks) {
  const auto left = UserDefaults::standard().object(kAddedAudioDriverModuleKey).asInt();
  if (!left || *left < 0 || *left >= int64_t(UINT32_MAX)) return;
  // Only the module that loaded the driver's sink: the index of a module that
  // went with a restart of the sound server may have been given to another.
  const bool present = std::any_of(sinks.begin(), sinks.end(), [&](const AudioSink& s) {
    return s.name == kDriverSinkName && s.ownerModule == uint32_t(*left) && isAudioDeviceCorvaneDriver(s);
  });
  if (!present) return;
  {
    std::lock_guard guard(lock);
    if (addedDriverModule) return;
    addedDriverModule = uint32_t(*left);
  }
  CRVNLog(this, format("The audio driver \"%s\" that an earlier run left is this run's now", kDriverName));
}

void AudioDriverManager::removeAddedAudioDriver() {
  std::lock_guard output(outputLock);
  std::optional<uint32_t> module;
  std::string original;
  {
    std::lock_guard guard(lock);
    module = std::exchange(addedDriverModule, std::nullopt);
    original = _originalAudioDevice;
  }
  if (!module) return;
  SoundServerState server = SoundServerState::running;
  const auto sinks = AudioSystem::sinks(&server);
  if (!sinks) {
    // A server that is gone took the driver with it; the next start finds none.
    CRVNLog(this,
            server == SoundServerState::notRunning
                ? format("The sound server is not running: the audio driver \"%s\" went with it", kDriverName)
                : format("The sound server does not answer: the audio driver \"%s\" is removed at the next "
                         "start",
                         kDriverName));
    return;
  }
  // A sound server that restarted may have given the index to another module.
  auto driver = std::find_if(sinks->begin(), sinks->end(), [&](const AudioSink& s) {
    return s.name == kDriverSinkName && s.ownerModule == *module && isAudioDeviceCorvaneDriver(s);
  });
  if (driver == sinks->end()) {
    UserDefaults::standard().remove(kAddedAudioDriverModuleKey);
    return;
  }
  if (AudioSystem::defaultSinkName().value_or("") == driver->name) {
    if (original.empty()) original = getPreviousAudioDriverID();
    // The saved output stays for the next start unless it is back now.
    if (original.empty() || makeDefaultOutput(original)) UserDefaults::standard().remove(kOriginalAudioDeviceKey);
  }
  if (AudioSystem::unloadModule(*module)) {
    UserDefaults::standard().remove(kAddedAudioDriverModuleKey);
    CRVNLog(this, format("Removed the audio driver \"%s\"", kDriverName));
  } else {
    CRVNLog(this, format("ERROR: cannot remove the audio driver \"%s\"", kDriverName));
  }
}

bool AudioDriverManager::isAudioDriverInstalled() const {
  auto sinks = AudioSystem::sinks();
  if (!sinks) return false;
  return std::any_of(sinks->begin(), sinks->end(), [](const AudioSink& sink) { return isAudioDeviceCorvaneDriver(sink); });
}

std::vector<AudioSource> AudioDriverManager::driverCaptureDevices() {
  auto sinks = AudioSystem::sinks();
  auto sources = AudioSystem::sources();
  if (!sinks || !sources) return {};
  return driverCaptureDevices(*sinks, *sources);
}

std::vector<AudioSource> AudioDriverManager::driverCaptureDevices(const std::vector<AudioSink>& sinks,
                                                                  const std::vector<AudioSource>& sources) {
  std::vector<AudioSource> result;
  std::set<std::string> driverSinks;
  for (const auto& sink : sinks)
    if (isAudioDeviceCorvaneDriver(sink)) driverSinks.insert(sink.name);
  for (const auto& source : sources)
    if (!source.monitorOfSinkName.empty() && driverSinks.count(source.monitorOfSinkName)) result.push_back(source);
  return result;
}

bool AudioDriverManager::isValidAudioDriverInstalled() const {
  if (!isAudioDriverInstalled()) return false;
  std::vector<std::string> names;
  for (const auto& device : driverCaptureDevices()) names.push_back(device.name);
  return isValidAudioDriverAmong(names);
}

bool AudioDriverManager::isValidAudioDriverAmong(const std::vector<std::string>& driverDevices) const {
  auto valid = validDrivers();
  if (!valid) return false;
  for (const auto& entry : *valid) {
    const std::string* uniqueID = entry["uniqueID"].asString();
    if (uniqueID && std::find(driverDevices.begin(), driverDevices.end(), *uniqueID) != driverDevices.end())
      return true;
  }
  return false;
}

AudioDriverState AudioDriverManager::checkedDriverState() const {
  std::lock_guard guard(lock);
  return checkedState;
}

void AudioDriverManager::setCheckedDriverState(const AudioDriverState& state) {
  std::lock_guard guard(lock);
  checkedState = state;
}

bool AudioDriverManager::isCheckedSystemAudioEnabled() const {
  return UserDefaults::standard().boolForKey("enableAudio") && checkedDriverState().validDriverInstalled;
}

bool AudioDriverManager::isSystemAudioEnabled() const {
  return UserDefaults::standard().boolForKey("enableAudio") && isValidAudioDriverInstalled();
}

bool AudioDriverManager::isGeneratingSilentAudioStream() const { return !isSystemAudioEnabled(); }

std::string AudioDriverManager::supportPageURLBestAudioDriver() const {
  auto best = bestDriver();
  if (best) {
    const std::string* url = (*best)["supportURL"].asString();
    if (url && url->size() >= 6 && isHttpURL(*url)) return *url;
  }
  const std::string host = CRVNSettings::audioDriverSupportHost();
  if (host.empty() || !isHttpURL(host)) return {};
  return (host.back() == '/' ? host.substr(0, host.size() - 1) : host) + "/download-audio-driver/";
}

bool AudioDriverManager::isInstalledAudioDriverVersion(int major, int minor) const {
  std::vector<std::string> names;
  for (const auto& device : driverCaptureDevices()) names.push_back(device.name);
  return isInstalledAudioDriverVersion(major, minor, names);
}

bool AudioDriverManager::isInstalledAudioDriverVersion(int major, int minor,
                                                       const std::vector<std::string>& driverDevices) {
  std::vector<std::string> identifiers;
  switch (major) {
    case 0: identifiers = {kDriverID_v2_3}; break;
    case 2:
      if (minor == 3) identifiers = {kDriverID_v2_3};
      else if (minor == 2) identifiers = {kDriverID_v2_2};
      else if (minor == 1) identifiers = {kDriverID_v2_1};
      else if (minor == 0) identifiers = {kDriverID_v2_0};
      break;
    case 1: identifiers = {kDriverID_v1}; break;
    case -1: identifiers = {kDriverID_v2_3, kDriverID_v2_2, kDriverID_v2_1, kDriverID_v2_0, kDriverID_v1}; break;
    default: break;
  }
  for (const auto& name : driverDevices)
    if (std::find(identifiers.begin(), identifiers.end(), name) != identifiers.end()) return true;
  return false;
}

std::optional<AudioSource> AudioDriverManager::currentAVCaptureDevice() const {
  std::set<std::string> identifiers = {kDriverID_v2_3, kDriverID_v2_2, kDriverID_v2_1, kDriverID_v2_0, kDriverID_v1};
  if (auto list = driversList()) {
    for (const auto& entry : *list)
      if (const std::string* uniqueID = entry["uniqueID"].asString()) identifiers.insert(*uniqueID);
  }
  // Only a monitor of the driver's own sink qualifies, whatever the list names.
  for (auto& device : driverCaptureDevices())
    if (identifiers.count(device.name)) return device;
  return std::nullopt;
}

// ---- switching the system output ----

bool AudioDriverManager::configureSystemAudioOutputDevice() {
  std::lock_guard output(outputLock);
  outputSwitchedThisRun = true;
  outputSwitchedByCapture = false;
  const auto defaultSink = AudioSystem::defaultSinkName();
  if (!defaultSink) {
    CRVNLog(this, format("ERROR: cannot set the system sound output device to \"%s\"!", kDriverName));
    return false;
  }
  const std::string current = *defaultSink;
  {
    std::lock_guard guard(lock);
    _originalAudioDevice = current;
  }
  auto sinks = AudioSystem::sinks().value_or(std::vector<AudioSink>{});
  auto currentSink = std::find_if(sinks.begin(), sinks.end(), [&](const AudioSink& s) { return s.name == current; });
  // The driver is never saved as the user's own output.
  if (current == kDriverSinkName || (currentSink != sinks.end() && isAudioDeviceCorvaneDriver(*currentSink))) {
    CRVNLog(this, format("The device \"%s\" is already selected as the system sound output", kDriverName));
    takeOverLeftDriver(sinks);
    if (currentSink != sinks.end()) ensureDriverAudible(*currentSink);
    // A device saved by an earlier switch that was never restored.
    const std::string previous = getPreviousAudioDriverID();
    outputSwitchedByCapture = true;
    std::lock_guard guard(lock);
    _originalAudioDevice = previous;
    return true;
  }
  auto driver = std::find_if(sinks.begin(), sinks.end(), [](const AudioSink& s) { return isAudioDeviceCorvaneDriver(s); });
  // Nothing is switched: an output an earlier run saved stays saved.
  if (driver == sinks.end()) {
    CRVNLog(this, format("ERROR: Sound output device \"%s\" is not found!", kDriverName));
    return false;
  }
  if (current.empty())
    UserDefaults::standard().remove(kOriginalAudioDeviceKey);
  else
    UserDefaults::standard().set(kOriginalAudioDeviceKey, Value(current));
  // From here on the output may change, even when the server does not say so.
  outputSwitchedByCapture = true;
  takeOverLeftDriver(sinks);
  if (!AudioSystem::setDefaultSink(driver->name)) {
    CRVNLog(this, format("ERROR: cannot set the system sound output device to \"%s\"!", kDriverName));
    return false;
  }
  CRVNLog(this, format("Set the system sound output device to \"%s\"", kDriverName));
  ensureDriverAudible(*driver);
  return true;
}

void AudioDriverManager::ensureDriverAudible(const AudioSink& driver) {
  constexpr double kMinimumVolume = 0.5;
  if (AudioSystem::setSourceMute(driver.monitorSourceName, false)) AudioSystem::setSinkMute(driver.name, false);
  if (kMinimumVolume > driver.volume) {
    if (AudioSystem::setSourceVolume(driver.monitorSourceName, kMinimumVolume))
      AudioSystem::setSinkVolume(driver.name, kMinimumVolume);
  }
}

bool AudioDriverManager::makeDefaultOutput(const std::string& device) {
  CRVNLog(this, "Restore the original system sound output device");
  if (AudioSystem::setDefaultSink(device)) return true;
  CRVNLog(this, "ERROR: cannot restore the original system sound output device!");
  return false;
}

std::optional<bool> AudioDriverManager::isDriverTheDefaultOutput() {
  const auto current = AudioSystem::defaultSinkName();
  if (!current) return std::nullopt;
  if (*current == kDriverSinkName) return true;
  const auto sinks = AudioSystem::sinks();
  if (!sinks) return std::nullopt;
  return std::any_of(sinks->begin(), sinks->end(),
                     [&](const AudioSink& s) { return s.name == *current && isAudioDeviceCorvaneDriver(s); });
}

void AudioDriverManager::restoreSystemAudioOutputDevice() {
  std::lock_guard output(outputLock);
  // A switch that never reached the sound server left the output as it was,
  // and what an earlier run saved for the next start.
  if (!std::exchange(outputSwitchedByCapture, false)) {
    CRVNLog(this, "The system sound output was not switched: nothing to restore");
    return;
  }
  const std::string original = originalAudioDevice();
  if (original.empty()) {
    CRVNLog(this, format("Don't restore the system sound output, because \"%s\" was originally selected", kDriverName));
  } else {
    // A sound server that does not answer keeps the driver as the output:
    // the saved output stays for the next start to put back.
    const auto driverIsTheOutput = isDriverTheDefaultOutput();
    if (!driverIsTheOutput) {
      CRVNLog(this, "ERROR: cannot restore the original system sound output device!");
      return;
    }
    // The output the user chose meanwhile stays.
    if (!*driverIsTheOutput)
      CRVNLog(this, outputChosenMeanwhileLine());
    else if (!makeDefaultOutput(original))
      return;
  }
  UserDefaults::standard().remove(kOriginalAudioDeviceKey);
}

void AudioDriverManager::changeAudioDriverToPreviousStart() {
  const std::string previous = getPreviousAudioDriverID();
  const auto leftModule = UserDefaults::standard().object(kAddedAudioDriverModuleKey).asInt();
  // Nothing saved: the start asks nothing of the sound server.
  if (previous.empty() && !leftModule) return;
  std::optional<uint32_t> module;
  if (leftModule && *leftModule >= 0 && *leftModule < int64_t(UINT32_MAX)) module = uint32_t(*leftModule);
  soundServerWork_.post([this, previous, module] { putBackWhatAnEarlierRunLeft(previous, module); });
}

void AudioDriverManager::putBackWhatAnEarlierRunLeft(const std::string& previous, std::optional<uint32_t> leftModule) {
  std::lock_guard output(outputLock);
  SoundServerState server = SoundServerState::running;
  const auto sinks = AudioSystem::sinks(&server);
  const auto driverIsTheOutput = sinks ? isDriverTheDefaultOutput() : std::nullopt;
  if (!driverIsTheOutput) {
    CRVNLog(this, format("The sound server %s: the system sound output is put back at the next start",
                         soundServerIs(server)));
    return;
  }
  auto named = [&](const std::string& name) {
    return std::find_if(sinks->begin(), sinks->end(), [&](const AudioSink& s) { return s.name == name; });
  };
  // An output that is gone (a headset unplugged) is not waited for, the
  // driver is never put back as the user's output, and an output the user
  // chose since the earlier run stays. Once this run has switched the output
  // itself, the saved one is this run's to put back.
  if (!previous.empty() && !outputSwitchedThisRun) {
    const auto saved = named(previous);
    const bool gone = saved == sinks->end() || previous == kDriverSinkName || isAudioDeviceCorvaneDriver(*saved);
    if (!gone && !*driverIsTheOutput) CRVNLog(this, outputChosenMeanwhileLine());
    if (gone || !*driverIsTheOutput || makeDefaultOutput(previous))
      UserDefaults::standard().remove(kOriginalAudioDeviceKey);
  }
  if (!leftModule) return;
  {
    // A driver that this run has loaded or taken over meanwhile is not a leftover.
    std::lock_guard guard(lock);
    if (addedDriverModule == leftModule) return;
  }
  // Only the module that loaded the driver's sink: the index of a module that
  // went with a restart of the sound server may have been given to another.
  const auto driver = named(kDriverSinkName);
  if (driver != sinks->end() && driver->ownerModule == *leftModule && isAudioDeviceCorvaneDriver(*driver)) {
    if (!AudioSystem::unloadModule(*leftModule)) {
      CRVNLog(this, format("ERROR: cannot remove the audio driver \"%s\"", kDriverName));
      return;
    }
    CRVNLog(this, format("Removed the audio driver \"%s\" that an earlier run left", kDriverName));
  }
  UserDefaults::standard().remove(kAddedAudioDriverModuleKey);
}

void AudioDriverManager::waitForSoundServerWork() { soundServerWork_.waitUntilDone(); }

std::string AudioDriverManager::getPreviousAudioDriverID() const {
  return UserDefaults::standard().stringForKey(kOriginalAudioDeviceKey);
}

void AudioDriverManager::switchAudioDriver(const std::string& device) {
  std::lock_guard output(outputLock);
  outputSwitchedThisRun = true;
  if (!device.empty()) AudioSystem::setDefaultSink(device);
  UserDefaults::standard().remove(kOriginalAudioDeviceKey);
}

// ---- the driver list ----

std::filesystem::path AudioDriverManager::applicationSupportDirectory() {
  return paths::applicationSupportDirectory() / "CorvaneTV" / "CorvaneTV";
}

std::filesystem::path AudioDriverManager::audioDriversListPath() const {
  return applicationSupportDirectory() / kCacheFileName;
}

std::filesystem::path AudioDriverManager::tmpAudioDriversListPath() const {
  return applicationSupportDirectory() / kTmpCacheFileName;
}

void AudioDriverManager::loadAudioDriversListFromCache() {
  std::error_code ec;
  const auto cache = audioDriversListPath();
  if (std::filesystem::exists(cache, ec)) {
    std::string error;
    auto data = readFile(cache, kMaxListBytes, error);
    if (!data) CRVNLog(this, format("Failed to read audio driver json data from cache with error: %s", error.c_str()));
    if (auto list = driversListFromJSONData(data)) {
      std::lock_guard guard(lock);
      _driversList = std::move(list);
    }
  }
  if (driversList()) return;
  auto bundled = paths::resourcePath(kBundledFileName);
  std::string error;
  auto data = bundled ? readFile(*bundled, kMaxListBytes, error) : std::nullopt;
  if (!data) {
    CRVNLog(this, format("Failed to load the bundled file %s", kBundledFileName));
    return;
  }
  if (auto list = driversListFromJSONData(data)) {
    std::lock_guard guard(lock);
    _driversList = std::move(list);
  }
}

void AudioDriverManager::updateAudioDriversListFromServer() {
  downloadAudioDriversListWithCompletionBlock([this](std::optional<std::string> body) {
    auto list = driversListFromJSONData(body);
    if (list && !driverlist(list, driversList())) writeToCacheWithJsonFileData(body);
  });
}

void AudioDriverManager::downloadAudioDriversListWithCompletionBlock(
    std::function<void(std::optional<std::string>)> completion) {
  std::string host = CRVNSettings::audioDriverListHost();
  if (host.empty()) return;  // the service is off
  if (!isHttpURL(host)) {
    CRVNLog(this, format("ERROR: Failed to download \"%s\" with error: %s", host.c_str(), "not an http address"));
    return;
  }
  if (host.back() == '/') host.pop_back();
  const std::string address = host + "/audiodrivers.json";
  HttpRequest request;
  request.url = format("%s?dummy=%s", address.c_str(), timeStamp().c_str());
  request.maxResponseBytes = kMaxListBytes;
  request.caFile = CRVNSettings::trustedCAFile();
  auto tracker = downloads;
  tracker->begin();
  HttpClient::performAsync(std::move(request), [this, tracker, address, completion](HttpResponse response) {
    if (!response.transportOk()) {
      CRVNLog(this, format("ERROR: Failed to download \"%s\" with error: %s", address.c_str(), response.error.c_str()));
      completion(std::nullopt);
    } else {
      completion(std::move(response.body));
    }
    tracker->end();
  });
}

void AudioDriverManager::waitForDownloadsForTesting() { downloads->waitUntilIdle(); }

bool AudioDriverManager::writeToCacheWithJsonFileData(const std::optional<std::string>& data) {
  if (!data) return false;
  const auto cache = audioDriversListPath();
  const auto temporary = tmpAudioDriversListPath();
  std::error_code ec;
  paths::createDirectories(cache.parent_path());
  std::filesystem::remove(temporary, ec);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(data->data(), std::streamsize(data->size()));
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, ec);
      CRVNLog(this, format("Failed to write audio driver json data to cache at: %s", cache.c_str()));
      return false;
    }
  }
  // rename() replaces the old cache in one step: a reader sees the old or the new file.
  std::filesystem::rename(temporary, cache, ec);
  if (ec) {
    CRVNLog(this, format("Failed to write audio driver json data to cache Error: %s", ec.message().c_str()));
    return false;
  }
  CRVNLog(this, format("Audio driver json data written to cache at: %s", cache.c_str()));
  return true;
}

std::optional<Array> AudioDriverManager::driversListFromJSONData(const std::optional<std::string>& data) const {
  if (!data) return std::nullopt;
  auto document = parseJson(*data);
  if (!document) {
    CRVNLog(this, format("Failed to get or parse the JSON audiodrivers. Parse error: %s", "not a JSON document"));
    return std::nullopt;
  }
  const Array* list = (*document)["audiodrivers"].asArray();
  if (!document->asDict() || !list) {
    CRVNLog(this, "ERROR: No root object in the audiodrivers JSON");
    return std::nullopt;
  }
  for (const auto& entry : *list) {
    if (!entry.asDict()) {
      CRVNLog(this, "ERROR: No root object in the audiodrivers JSON");
      return std::nullopt;
    }
  }
  return *list;
}

bool AudioDriverManager::driverlist(const std::optional<Array>& list, const std::optional<Array>& other) {
  if (!list || !other) return false;
  auto allDicts = [](const Array& a) { return std::all_of(a.begin(), a.end(), [](const Value& v) { return v.asDict(); }); };
  return *list == *other && allDicts(*list) && allDicts(*other);
}

std::optional<Array> AudioDriverManager::validDrivers() const {
  auto list = driversList();
  if (!list) return std::nullopt;
  Array valid;
  for (const auto& entry : *list) {
    const Bound minimum = boundOf(entry, "minOSversion");
    const Bound maximum = boundOf(entry, "maxOSversion");
    if (!minimum.valid || !maximum.valid) continue;
    if (isCurrentOSVersionSince(minimum.text) && isCurrentOSVersionBefore(maximum.text)) valid.push_back(entry);
  }
  if (valid.empty()) return std::nullopt;
  // "audiodriverID" must be of one type throughout (numbers or strings) to order the entries.
  const bool numbers = std::all_of(valid.begin(), valid.end(), [](const Value& e) {
    const Value& id = e["audiodriverID"];
    return id.type() == Value::Type::Integer || id.type() == Value::Type::Real;
  });
  const bool strings =
      std::all_of(valid.begin(), valid.end(), [](const Value& e) { return e["audiodriverID"].asString() != nullptr; });
  if (!numbers && !strings) return std::nullopt;
  std::stable_sort(valid.begin(), valid.end(), [numbers](const Value& a, const Value& b) {
    if (numbers) return a["audiodriverID"].doubleOr(0) > b["audiodriverID"].doubleOr(0);
    return *a["audiodriverID"].asString() > *b["audiodriverID"].asString();
  });
  return valid;
}

std::optional<Value> AudioDriverManager::bestDriver() const {
  auto valid = validDrivers();
  if (!valid) return std::nullopt;
  return valid->front();
}

namespace {

struct ParsedBound {
  uint16_t major = 0, minor = 0, patch = 0;
  size_t parts = 0;
};

std::optional<ParsedBound> parseBound(const std::optional<std::string>& version) {
  if (!version) return std::nullopt;
  const auto parts = split(*version, '.');
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  ParsedBound bound;
  bound.parts = parts.size();
  bound.major = uint16_t(intValue(parts[0]));
  bound.minor = uint16_t(intValue(parts[1]));
  if (parts.size() == 3) bound.patch = uint16_t(intValue(parts[2]));
  return bound;
}

}  // namespace

bool AudioDriverManager::isCurrentOSVersionSince(const std::optional<std::string>& version) const {
  auto bound = parseBound(version);
  if (!bound) return true;
  OSVersion running;
  {
    std::lock_guard guard(lock);
    running = runningOSVersion;
  }
  if (running.major != bound->major) return running.major > bound->major;
  if (bound->parts == 2) return running.minor >= bound->minor;
  return running.minor > bound->minor || (running.minor == bound->minor && running.patch >= bound->patch);
}

bool AudioDriverManager::isCurrentOSVersionBefore(const std::optional<std::string>& version) const {
  auto bound = parseBound(version);
  if (!bound) return true;
  OSVersion running;
  {
    std::lock_guard guard(lock);
    running = runningOSVersion;
  }
  if (running.major != bound->major) return running.major < bound->major;
  if (bound->parts == 2) return running.minor <= bound->minor;
  return running.minor < bound->minor || (running.minor == bound->minor && running.patch <= bound->patch);
}

}  // namespace crvn
