#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNPortScannerDelegate.h"
#include "corvanetvsdk/CRVNDLNA/CRVNUPnPManager.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/values/Value.h"

namespace crvn {

inline constexpr char KnownUPnPDevices[] = "KnownUPnPDevices";

// The UPnP discovery service: owns the manager with the control point and
// the media controller, sends the searches, has the remembered devices
// described again at start, and remembers the UPnP devices that were listed
// (stored under "KnownUPnPDevices" whenever they change, at most
// kMaxRememberedDevices). One per process.
class CRVNUPnPServiceWrapper : public CRVNPortScannerDelegate {
 public:
  static constexpr const char* kClassName = "CRVNUPnPServiceWrapper";
  static constexpr size_t kMaxRememberedDevices = 64;

  // The shared instance, made on first use.
  static std::shared_ptr<CRVNUPnPServiceWrapper> sharedUPnPServiceWrapper();
  // The shared instance made with that environment; none when one exists already.
  static std::shared_ptr<CRVNUPnPServiceWrapper> create(PLT_CtrlPoint::Environment environment = {});
  // An instance outside the singleton, for tests.
  static std::shared_ptr<CRVNUPnPServiceWrapper> createForTesting(PLT_CtrlPoint::Environment environment);
  // Tests only: the next shared instance is made anew, with its threads (and
  // so its sockets) in the network namespace of that moment.
  static void resetForTesting();
  ~CRVNUPnPServiceWrapper() override;

  void start();
  void lookForKnownDevices();
  void stopLookingForRenderers();
  void stop();
  bool isRunning() const { return upnpManager->IsRunning(); }
  void searchForRenderers();
  std::shared_ptr<CRVNDLNAMediaController> mediaController() const {
    return upnpManager->GetMediaController();
  }
  std::shared_ptr<PLT_CtrlPoint> ctrlPoint() const { return upnpManager->GetCtrlPoint(); }

  // CRVNPortScannerDelegate
  void inspectDeviceFromPortScannerWithUUID(const std::string& uuid, const std::string& url) override;
  void rememberUPnPDeviceWithUUID(const std::string& uuid, const std::string& location,
                                  const std::string& modelName, const std::string& friendlyName);
  Dict rememberedDevicesCopy() const;
  // The queue that orders the remembered devices and the first search.
  std::shared_ptr<SerialQueue> managerQueue() const { return queue; }

 private:
  explicit CRVNUPnPServiceWrapper(PLT_CtrlPoint::Environment environment);
  void inspectRememberedDevices();

  std::unique_ptr<CRVNUPnPManager> upnpManager;
  mutable std::mutex devicesMutex;
  Dict rememberedDevices;
  bool initialized = false;
  // Last, so that it is gone first: its destruction waits for the tasks
  // posted to it, which use the fields above.
  std::shared_ptr<SerialQueue> queue;
};

}  // namespace crvn
