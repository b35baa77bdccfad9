#include "app/engine/DeviceDetectionCheck.h"

#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceScanner.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/mdns/MdnsBrowser.h"
#include "platform/net/Interfaces.h"

namespace crvn {

DeviceDetectionCheck::Result DeviceDetectionCheck::check() {
  Result result;
  result.noLocalNetwork = !findLocalNetworkAddress();
  // The same browse the Cast search makes, stopped at once: it says why it
  // cannot run.
  static const std::shared_ptr<SerialQueue> delivery =
      SerialQueue::create("com.corvanetv.device-detection-check");
  auto browser = MdnsBrowser::create(delivery, MdnsBrowser::Listener{});
  if (!browser->browse(OCDeviceScanner::kServiceType, ""))
    result.castSearchFailure = browser->failureReason();
  browser->stop();
  return result;
}

}  // namespace crvn
