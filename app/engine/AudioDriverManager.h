#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/AudioDriverCheck.h"
#include "app/engine/SoundServerWork.h"
#include "platform/audio/AudioSystem.h"
#include "platform/values/Value.h"

namespace crvn {

struct DownloadTracker;

// A running or bounding operating-system version: major.minor.patch.
struct OSVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t patch = 0;
};

// Knows the virtual audio driver "CorvaneTV Audio" (a PulseAudio null sink of
// that description, recorded through its monitor): keeps the list of accepted
// driver versions, tells whether one is installed, finds its capture device
// and makes it the system's default output for the time of a capture,
// putting the user's previous output back afterwards (also after a run that
// ended without doing so).
class AudioDriverManager {
 public:
  static constexpr const char* kClassName = "AudioDriverManager";
  static constexpr const char* kDriverName = "CorvaneTV Audio";
  // The null sink this program loads as the driver (version 2.3).
  static constexpr const char* kDriverSinkName = "com.corvanetv.audiodriver_v2_3";
  // Capture-device identifiers of the known driver versions.
  static constexpr const char* kDriverID_v2_3 = "com.corvanetv.audiodriver_v2_3.monitor";
  static constexpr const char* kDriverID_v2_2 = "com.corvanetv.audiodriver_v2_2.monitor";
  static constexpr const char* kDriverID_v2_1 = "com.corvanetv.audiodriver_v2_1.monitor";
  static constexpr const char* kDriverID_v2_0 = "CorvaneTVDevice_UID";
  static constexpr const char* kDriverID_v1 = "CorvaneTVEngine:0";
  static constexpr const char* kCacheFileName = "audiodrivers_CRVN.json";
  static constexpr const char* kTmpCacheFileName = "tmp_audiodrivers.json";
  static constexpr const char* kBundledFileName = "audiodrivers.json";
  static constexpr const char* kOriginalAudioDeviceKey = "originalAudioDevice";
  // The module of the driver that a run loaded and has not removed yet: a
  // run that ended without removing it (killed, crashed, or a sound server
  // that did not answer) leaves it to the next start.
  static constexpr const char* kAddedAudioDriverModuleKey = "addedAudioDriverModule";
  // The user agreed to adding the driver. The driver goes at quit, so this
  // remembers the agreement for later runs, which add it without asking.
  static constexpr const char* kAudioDriverConsentKey = "audioDriverConsent";
  static constexpr size_t kMaxListBytes = 1024 * 1024;

  // Created on first use: loads the list and starts a download.
  static AudioDriverManager& sharedInstance();
  // Tests only: the next sharedInstance() makes a new manager (as a new run
  // of the program would). Not while the old one is in use.
  static void resetSharedInstanceForTesting();
  ~AudioDriverManager();

  // Linux: loads the driver (the null sink) unless one is present. A driver
  // that an earlier run loaded and left becomes this run's.
  bool installAudioDriver();
  // The user agreed to the driver: remembers it and loads the driver.
  bool installAudioDriverWithConsent();
  // A valid driver is installed (one an earlier run left becomes this run's),
  // or is loaded now because the user agreed to it in this or an earlier run.
  bool addAudioDriverIfAgreed();
  // At quit: when this run loaded the driver, puts the user's output back if
  // the driver is still the default one, then unloads the driver, so that the
  // sound server is left as the user had it. A driver loaded by anyone else
  // stays. What a sound server that does not answer keeps is left to the
  // next start.
  void removeAddedAudioDriver();

  bool isAudioDriverInstalled() const;
  bool isValidAudioDriverInstalled() const;
  bool isSystemAudioEnabled() const;
  bool isGeneratingSilentAudioStream() const;
  // The same questions answered from what the last check that the sound
  // server answered found (AudioDriverCheck, on the sound server's queue),
  // without asking the server: what a mirroring's start goes by, on the
  // main thread. Nothing is found before the first such check.
  AudioDriverState checkedDriverState() const;
  void setCheckedDriverState(const AudioDriverState& state);
  // The user default "enableAudio" and a valid driver found by that check.
  bool isCheckedSystemAudioEnabled() const;
  // Some entry of the valid drivers names one of these capture devices.
  bool isValidAudioDriverAmong(const std::vector<std::string>& driverDevices) const;
  // The capture devices of the driver's sinks, in the order of `sources`.
  static std::vector<AudioSource> driverCaptureDevices(const std::vector<AudioSink>& sinks,
                                                       const std::vector<AudioSource>& sources);
  // "supportURL" of the best driver when it is an http or https address,
  // else the default driver page (empty when its host is not set).
  std::string supportPageURLBestAudioDriver() const;
  bool isInstalledAudioDriverVersion(int major, int minor) const;
  // The same among these driver capture devices, by name.
  static bool isInstalledAudioDriverVersion(int major, int minor,
                                            const std::vector<std::string>& driverDevices);
  static bool isAudioDeviceCorvaneDriver(const AudioSink& device);

  // Switches the output to the driver; a driver an earlier run left becomes
  // this run's.
  bool configureSystemAudioOutputDevice();
  // Puts the saved output back, only while the driver is still the output:
  // an output the user chose meanwhile stays. After a switch that changed
  // nothing (the sound server did not answer, no driver) it only says so.
  void restoreSystemAudioOutputDevice();
  // At the start, on the sound server's queue: puts back the output saved
  // before an earlier run's switch (only while the driver is still the
  // output) and unloads the driver that an earlier run loaded and left,
  // unless this run uses it; what the sound server does not do stays saved
  // for the next start.
  void changeAudioDriverToPreviousStart();
  // The queue of this manager's calls to the sound server that the main
  // thread must not wait for: the start's clean-up, the capture's switch of
  // the output and its put-back, the windows' questions.
  SoundServerWork& soundServerWork() { return soundServerWork_; }
  // Waits until the work posted to that queue so far has run (tests).
  void waitForSoundServerWork();
  // User default "originalAudioDevice" (a sink name); empty when absent.
  std::string getPreviousAudioDriverID() const;
  void switchAudioDriver(const std::string& device);
  // The driver's capture device: a monitor of the driver's sink whose name
  // the list or the fixed identifiers give. Never another source.
  std::optional<AudioSource> currentAVCaptureDevice() const;

  std::filesystem::path audioDriversListPath() const;
  std::filesystem::path tmpAudioDriversListPath() const;
  void loadAudioDriversListFromCache();
  void updateAudioDriversListFromServer();
  // The completion runs on a background thread with the body, or none.
  void downloadAudioDriversListWithCompletionBlock(std::function<void(std::optional<std::string>)> completion);
  bool writeToCacheWithJsonFileData(const std::optional<std::string>& data);
  std::optional<Array> driversListFromJSONData(const std::optional<std::string>& data) const;
  static bool driverlist(const std::optional<Array>& list, const std::optional<Array>& other);
  std::optional<Array> validDrivers() const;
  std::optional<Value> bestDriver() const;
  bool isCurrentOSVersionSince(const std::optional<std::string>& version) const;
  bool isCurrentOSVersionBefore(const std::optional<std::string>& version) const;

  std::optional<Array> driversList() const;
  std::string originalAudioDevice() const;
  // The kernel release (uname) stands for the operating-system version.
  static OSVersion currentOSVersion();
  void setCurrentOSVersionForTesting(OSVersion version);
  // Tests only: waits until a download started so far has finished.
  void waitForDownloadsForTesting();

 private:
  AudioDriverManager();
  void putBackWhatAnEarlierRunLeft(const std::string& previous, std::optional<uint32_t> leftModule);
  // The driver that an earlier run loaded and left, when it is among the
  // sinks, becomes this run's. Under outputLock.
  void takeOverLeftDriver(const std::vector<AudioSink>& sinks);
  // Whether the driver is the default output; none when the server does not
  // answer.
  static std::optional<bool> isDriverTheDefaultOutput();
  void ensureDriverAudible(const AudioSink& driver);
  bool makeDefaultOutput(const std::string& device);
  // Capture devices that monitor a driver sink, in the system's order.
  static std::vector<AudioSource> driverCaptureDevices();
  static std::filesystem::path applicationSupportDirectory();

  // Held while the system output or the driver changes, so that the start's
  // clean-up and this run's switches never interleave.
  std::mutex outputLock;
  // This run has switched the system output (under outputLock): what the
  // start's clean-up would put back is this run's own.
  bool outputSwitchedThisRun = false;
  // The capture's switch set (or may have set) the driver as the output, or
  // found it selected (under outputLock): its put-back has something to do.
  bool outputSwitchedByCapture = false;
  mutable std::mutex lock;  // guards the fields below
  std::string _originalAudioDevice;
  std::optional<Array> _driversList;
  std::optional<uint32_t> addedDriverModule;  // the module this run loaded (or took over) for the driver
  AudioDriverState checkedState;
  OSVersion runningOSVersion;
  std::shared_ptr<DownloadTracker> downloads;
  // Last: its work, which reaches the fields above, has run before they go.
  SoundServerWork soundServerWork_;
};

}  // namespace crvn
