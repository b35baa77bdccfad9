#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace crvn {

class ChromecastDevice;

// Which of the Cast controller's devices the renderer registry lists for each
// uuid. The registry keeps one device per uuid, and a second announcement that
// repeats a listed uuid (under another service name, from another address)
// would take the listed receiver's place there. Such a device waits instead,
// for as long as the listed one stays; when that one leaves (it stopped
// answering), the first device that waits takes its place, as the receiver's
// new address, though not as the current device. Not locked: its owner
// guards it.
class ChromecastRegistrations {
 public:
  // A described device asks to be listed: true when the registry is to list
  // it now (no other device holds its uuid, or it has none); otherwise it
  // waits behind the holder.
  bool claim(const std::shared_ptr<ChromecastDevice>& device);

  // What the registry is to be told of one uuid when devices leave: the uuid
  // is dropped, or the successor is listed in the leaving holder's place.
  struct Departure {
    std::string uuid;
    std::string host;  // of the device that leaves
    std::shared_ptr<ChromecastDevice> successor;
  };
  // Devices that leave together; a device that leaves never succeeds one
  // that leaves with it. Devices that were not listed change nothing.
  std::vector<Departure> leave(const std::vector<std::shared_ptr<ChromecastDevice>>& devices);

  // The device the registry lists for that uuid, or none.
  std::shared_ptr<ChromecastDevice> holder(const std::string& uuid) const;

 private:
  struct Claim {
    std::shared_ptr<ChromecastDevice> holder;
    std::vector<std::shared_ptr<ChromecastDevice>> waiting;  // in the order they claimed
  };
  std::map<std::string, Claim> claims_;
};

}  // namespace crvn
