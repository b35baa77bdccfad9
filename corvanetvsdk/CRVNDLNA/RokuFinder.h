#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/RokuDevice.h"
#include "corvanetvsdk/CRVNDLNA/RokuDeviceDelegate.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"

namespace crvn {

// What the Roku finder calls in the layers above it, installed by the device
// layer: the renderer registry's add and remove (run on the main queue, never
// waited for), the control point's removal of a lost player, and the host
// delegate's rokuDeviceDidBecomeActive: (on the main queue).
struct RokuFinderHost {
  std::function<void(std::shared_ptr<CRVNRendererDevice>)> addMediaRenderer{};
  std::function<void(const std::string& uuid, const std::string& host)> removeDeviceWithUUID{};
  std::function<void(std::shared_ptr<CRVNRendererDevice>)> removeDeviceFromPlt{};
  std::function<void(const std::string& uuid)> rokuDeviceDidBecomeActive{};
};

// The process-wide registry of Roku players: turns discovered records into
// RokuDevice objects, lists the players that answer in the renderer
// registry, drops lost ones and forwards playback commands by uuid. The list
// is in insertion order, one device per uuid, under its own lock.
class RokuFinder final : public RokuDeviceDelegate, public std::enable_shared_from_this<RokuFinder> {
 public:
  static constexpr const char* kClassName = "RokuFinder";

  static std::shared_ptr<RokuFinder> onlyInstance();
  // A finder of its own, for tests.
  static std::shared_ptr<RokuFinder> create();

  void setHost(RokuFinderHost host);
  std::string rokuChannelID() const;
  void setRokuChannelID(const std::string& channelID);

  // Discovery and registry. The installation check of a new player runs on
  // the Roku queue: the caller never waits for it.
  void addRokuDevice(const std::shared_ptr<CRVNRendererDevice>& record);
  void addDevice(const std::shared_ptr<RokuDevice>& device);
  void removeDevice(const std::shared_ptr<RokuDevice>& device);
  std::shared_ptr<RokuDevice> deviceWithUUID(const std::string& uuid) const;
  std::vector<std::shared_ptr<RokuDevice>> activeDevices() const;
  std::vector<std::shared_ptr<RokuDevice>> devices() const;
  // Takes the active players out of the renderer registry and empties the list.
  void resetDeviceList();

  // RokuDeviceDelegate
  void rokuDeviceDetected(const std::shared_ptr<RokuDevice>& device, bool isActive) override;
  void rokuDeviceDidBecomeActive(const std::shared_ptr<RokuDevice>& device) override;
  void rokuDeviceDidBecomeLost(const std::shared_ptr<RokuDevice>& device) override;

  // Forwarding by the uuid of the given device record.
  void playMedia(const std::string& url, const std::string& contentType,
                 const std::shared_ptr<CRVNRendererDevice>& device);
  void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  void resumeMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  void seekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>& device);
  void stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  void getPositionFromDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  void installPlayerOnDevice(const std::shared_ptr<CRVNRendererDevice>& device);

 private:
  RokuFinder() = default;
  std::shared_ptr<RokuDevice> find(const std::shared_ptr<CRVNRendererDevice>& device) const;
  RokuFinderHost host() const;

  mutable std::mutex mutex_;  // every field below
  RokuFinderHost host_;
  std::string rokuChannelID_;
  std::vector<std::shared_ptr<RokuDevice>> rokuDevices;
};

}  // namespace crvn
