#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/tvapps/OONCMAFStreamer.h"
#include "corvanetvsdk/tvapps/RAZDeviceDelegate.h"
#include "corvanetvsdk/tvapps/ReceiverPlaybackState.h"

namespace crvn {

// A receiver application reached through the relay service: asks the player
// for its properties, commands its playback with relay messages, feeds it
// the stream through the streamer it owns and turns its playback reports
// into a playback state and a progress notification.
class RAZDevice : public CRVNRendererDevice, public std::enable_shared_from_this<RAZDevice> {
 public:
  static constexpr const char* kClassName = "RAZDevice";
  // Posted on the default notification centre with the device as object and
  // the player's report as user information.
  static constexpr const char* kPlaybackProgressNotification =
      "CRVNWSMediaPlaybackProgressNotificationForDeviceAndMedia";
  // The address a player is told to ping; what it does with it is its own affair.
  static constexpr const char* kPingURL = "https://www.example.com/";

  // Whether an address is one a device discovered on the local network has;
  // only such a relay-supplied host is kept. Installed by the device layer.
  using HostCheck = std::function<bool(const std::string& host)>;
  static void setDiscoveredHostCheck(HostCheck check);

  // Sends the properties request at once.
  static std::shared_ptr<RAZDevice> initWithRemoteID(std::string remoteID, std::string sessionID,
                                                     std::weak_ptr<RAZDeviceDelegate> delegate);
  ~RAZDevice() override;
  const char* className() const override { return kClassName; }
  bool respondsTo(CRVNPlayerPresentationMember member) const override;

  CRVNRendererType mrType() const override { return CRVNRendererType::RAZ; }
  // Derived from the manufacturer and the CMAF flag every time.
  std::optional<std::string> alias() const override;

  void setProperties(const Dict& properties);
  void requestPlayerProperties();
  void sendPlaybackCommand(const std::string& command, int32_t sequence);
  void playMedia(const std::string& url, const std::string& contentType);
  void pauseMedia();
  void resumeMedia();
  void getPosition();
  void seekMedia(uint64_t position);
  void stopMedia();
  void sendVideoToProxy(const std::optional<std::string>& proxyID);
  void reloadStreamer();
  void sendAppInformationUpdate(Dict information) override;
  bool doesNativePlayerHandleStreamOrientation() override { return rotateOnDevice(); }
  void parsePlaybackState(const Value& content);

  const std::string& remoteID() const { return remoteID_; }
  const std::string& sessionID() const { return sessionID_; }
  std::optional<std::string> proxyID() const;
  const std::weak_ptr<RAZDeviceDelegate>& delegate() const { return delegate_; }
  std::shared_ptr<OONCMAFStreamer> streamer() const;
  ReceiverPlaybackState playbackState() const { return playbackState_.load(); }
  bool rotateOnDevice() const { return rotateOnDevice_.load(); }
  bool proxyrequired() const { return proxyrequired_.load(); }
  bool cMAF() const { return cMAF_.load(); }
  bool localnetwork() const { return localnetwork_.load(); }

 private:
  RAZDevice(std::string remoteID, std::string sessionID, std::weak_ptr<RAZDeviceDelegate> delegate);
  void send(std::string content, const char* contentType);
  // A new idle streamer addressed to the player.
  std::shared_ptr<OONCMAFStreamer> makeStreamer() const;
  std::shared_ptr<OONCMAFStreamer> replaceStreamer();

  const std::string remoteID_;
  const std::string sessionID_;
  const std::weak_ptr<RAZDeviceDelegate> delegate_;
  std::atomic<ReceiverPlaybackState> playbackState_{ReceiverPlaybackState::none};
  std::atomic<bool> rotateOnDevice_{true};
  std::atomic<bool> proxyrequired_{true};
  std::atomic<bool> cMAF_{false};
  std::atomic<bool> localnetwork_{false};
  mutable std::mutex mutex_;  // guards the fields below
  std::optional<std::string> proxyID_;
  std::shared_ptr<OONCMAFStreamer> streamer_;
  std::string lastStatus_;  // for the log: reports are logged when the status changes
};

}  // namespace crvn
