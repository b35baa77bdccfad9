#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/values/Value.h"

namespace crvn {

// The device families whose receiver applications connect to WSServer.
enum class WSReceiverFamily { Samsung, LG, FireTV };

// What WSServer asks of a device whose receiver application connects back
// to it. The family's device class (SAMSUNGWSDevice, LGTVWSDevice,
// FireTVDevice) derives from CRVNRendererDevice and from this; the server
// finds it with a dynamic cast of the registry's device. Called on the main
// queue.
class WSReceiverDevice {
 public:
  virtual ~WSReceiverDevice() = default;
  virtual WSReceiverFamily receiverFamily() const = 0;
  // The "message" object of a status message from this device's receiver.
  virtual void processMessage(const Dict& message) = 0;

  // LG: the address its receiver application reports from when that is
  // not the television's own, and whether the application was launched.
  virtual std::optional<std::string> alternateHost() const { return std::nullopt; }
  virtual void setAlternateHost(const std::string& /*host*/) {}
  virtual bool isReceiverAppLaunched() const { return false; }
  // LG: its receiver application's connection failed; have it connect again.
  virtual void reconnectReceiverApp() {}
  // Samsung: the server's listener stopped.
  virtual void wsServerSocketClosed() {}
  // Samsung and Fire TV: the block stored to run when a listener starts
  // (it stays stored); empty when none.
  virtual std::function<void()> socketServerReady() const { return {}; }
  // Fire TV: sends the app information as an "UPDATE".
  virtual void sendAppInformationUpdate(const Dict& /*appInformation*/) {}
};

}  // namespace crvn
