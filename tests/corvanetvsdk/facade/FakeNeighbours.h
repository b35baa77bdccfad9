#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "corvanetvsdk/facade/CRVNNeighbours.h"

namespace crvn::test {

// One sequence of what the fakes were asked, in the order asked.
class CallLog {
 public:
  void add(std::string call);
  std::vector<std::string> calls() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A device of a chosen family; answers setPlaybackURL when asked to.
class FamilyDevice final : public CRVNRendererDevice {
 public:
  FamilyDevice(CallLog& log, std::string uuid, CRVNRendererType type, std::string alias = "",
               std::string host = "", std::string name = "");
  CRVNRendererType mrType() const override { return type_; }
  bool respondsTo(CRVNPlayerPresentationMember member) const override;
  void setPlaybackURL(std::optional<std::string> url) override;
  std::optional<std::string> getDLNAUUID() override { return dlnaUUID; }

  bool answersSetPlaybackURL = false;
  std::optional<std::string> dlnaUUID;

 private:
  CallLog& log_;
  CRVNRendererType type_;
};

class FakeRenderer final : public CRVNRenderer {
 public:
  FakeRenderer(CallLog& log, std::shared_ptr<CRVNRendererDevice> device);
  std::string uuid() const override { return device_->uuid().value_or(""); }
  std::shared_ptr<CRVNRendererDevice> rendererDevice() const override { return device_; }
  std::shared_ptr<CRVNMediaPlayList> playlist() const override { return playlist_; }
  std::shared_ptr<CRVNRendererDeviceState> state() const override { return state_; }
  float volume() const override { return volume_; }
  bool mute() const override { return mute_; }
  void setVolume(float volume) override;
  void setStopRetry(bool stopRetry) override;
  void setRetryFlag(bool retry) override;
  void addToggleMuteTask() override;
  void addChangeVolumeTask(float volume) override;

  // A playlist whose current item is a video with that main-resource duration.
  void playItem(const std::string& uri, int64_t resourceDuration);
  // Commits a state report: the transport state text, duration and position.
  void report(const std::string& transportState, double trackDuration, double trackPosition);

  float volume_ = 0;
  bool mute_ = false;

 private:
  CallLog& log_;
  std::shared_ptr<CRVNRendererDevice> device_;
  std::shared_ptr<CRVNMediaPlayList> playlist_;
  std::shared_ptr<CRVNRendererDeviceState> state_ = std::make_shared<CRVNRendererDeviceState>();
};

class FakeRegistry final : public CRVNRendererRegistry {
 public:
  explicit FakeRegistry(CallLog& log) : log_(log) {}
  DeviceList rendererDevices() const override;
  std::shared_ptr<CRVNRendererDevice> currentDevice() const override;
  std::shared_ptr<CRVNRenderer> currentMediaRenderer() const override;
  bool setCurrentDeviceWithUUID(const std::string& uuid, bool silentInit) override;
  // Selects the listed device that is the record (its uuid at its host).
  bool setCurrentDevice(const std::shared_ptr<CRVNRendererDevice>& device, bool silentInit) override;
  void play(std::shared_ptr<CRVNMediaItem> item, bool force,
            std::shared_ptr<const CRVNPlaybackOptions> options) override;
  void togglePause() override { log_.add("registry togglePause"); }
  void stop() override { log_.add("registry stop"); }
  void seek(double seconds) override;
  void resetRenderer() override { log_.add("registry resetRenderer"); }
  std::shared_ptr<CRVNMediaPlayList> currentMediaPlaylist() const override { return playlist_; }
  void setAutoplay(int32_t mode) override;
  void removePlatinumRendererDevicesAndReload(bool reload) override;
  void removePlatinumRendererDevicesAndReloadSynchronized(bool reload, bool synchronized) override {
    log_.add("registry removePlatinumRendererDevicesAndReload " + std::to_string(reload) + " synchronized " +
             std::to_string(synchronized));
  }
  void setLastRequestedURI(const std::string& uri) override { log_.add("registry setLastRequestedURI " + uri); }
  void haltPlaybackInBackgroundMode() override { log_.add("registry haltPlaybackInBackgroundMode"); }
  void restoreHaltedPlayback() override { log_.add("registry restoreHaltedPlayback"); }
  void observeDevicesList(const void* owner, std::function<void(const DeviceList&)> callback) override;
  void observeCurrentMediaRendererMute(const void* owner, std::function<void()> callback) override;

  // Registers the devices (each with a renderer) and tells the observers.
  void setDevices(DeviceList devices);
  std::shared_ptr<FakeRenderer> rendererOf(const std::string& uuid) const;
  void muteChanged();

 private:
  // Logs the selection as `what` and makes the uuid's renderer current, or
  // the alert when nothing listed answers to it; under the lock.
  bool select(const std::string& what, const std::string& uuid, bool listed, bool silentInit);

  CallLog& log_;
  mutable std::mutex mutex_;
  DeviceList devices_;
  std::map<std::string, std::shared_ptr<FakeRenderer>> renderers_;
  std::string current_;
  std::shared_ptr<CRVNMediaPlayList> playlist_ = std::make_shared<CRVNMediaPlayList>();
  std::vector<std::function<void(const DeviceList&)>> listObservers_;
  std::vector<std::function<void()>> muteObservers_;
};

class FakeStreamingServer final : public CRVNStreamingServer {
 public:
  FakeStreamingServer(CallLog& log, std::optional<std::string> url) : log_(log), url_(std::move(url)) {}
  bool start(std::error_code& error) override;
  void stop() override { log_.add("HTTP server stop"); }
  std::optional<std::string> serverURL() const override { return url_; }
  void setDocumentRoot(const std::string& path) override;
  // Files under the document root have a URL.
  std::optional<std::string> URLForLocalPath(const std::string& path) override;

 private:
  CallLog& log_;
  std::optional<std::string> url_;
  std::mutex mutex_;
  std::string root_;
};

// Every neighbour as a recording fake, installed for the test's process.
class FakeNeighbours {
 public:
  FakeNeighbours();

  CallLog log;
  // The URL each new streaming server answers.
  std::optional<std::string> serverURL = std::string("http://10.77.0.1:8080");
  std::shared_ptr<FakeRegistry> registry;
  // Televisions the LG and Samsung registries know, by host and DLNA uuid.
  std::map<std::string, bool> lgTelevisionsByHost, samsungTelevisionsByDLNAUUID;
  std::set<std::string> lgDeviceUUIDs;
};

}  // namespace crvn::test
