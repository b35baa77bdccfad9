#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace crvn {

class ChromecastDevice;

// Which of the Cast controller's devices the renderer registry lists for each
// uuid and host. Any host can announce a receiver's name and uuid at its own
// address, and nothing tells which one is the TV: a device of each host that
// claims a uuid is listed, and the user tells them apart by their addresses.
// (A receiver on two networks is listed at each address.) At one address the
// registry lists one device of a uuid: another announcement of it there
// waits for as long as the listed one stays, and is listed in its place when
// that one leaves. The host of the
// first device listed for a uuid stays its home: a device of another host
// listed beside a device of that uuid, and not at its home, repeats that
// device's uuid. The home of the chosen TV's uuid is kept for as long as it
// is chosen, however many strangers come and go meanwhile. Not locked: its
// owner guards it.
class ChromecastRegistrations {
 public:
  // Homes of uuids that no device holds, kept for a receiver's return; the
  // oldest are forgotten beyond this many. The chosen TV's is not counted.
  static constexpr size_t kMaxVacantHomes = 256;

  // The uuid of the TV the user chose, or none: its home is never forgotten
  // while it stays chosen; from then on it is forgotten as any other.
  void keepHomeOf(std::optional<std::string> uuid);

  // A described device asks to be listed.
  struct Claim {
    // The registry is to list the device now (it has no uuid, or no device
    // of its uuid is listed at its address); otherwise it waits behind that
    // device.
    bool listed = false;
    // The device whose uuid it repeats: the one it waits behind, or, for a
    // device listed away from the uuid's home, one listed at another host.
    std::shared_ptr<ChromecastDevice> repeated;
  };
  Claim claim(const std::shared_ptr<ChromecastDevice>& device);

  // What the registry is to be told when devices leave: the device of that
  // uuid at that host is dropped, and the successor that waited behind it is
  // listed once it is gone.
  struct Departure {
    std::string uuid;
    std::string host;  // of the device that leaves
    std::shared_ptr<ChromecastDevice> successor;
  };
  // Devices that leave together; a device that leaves never succeeds one
  // that leaves with it. Devices that were not listed change nothing.
  std::vector<Departure> leave(const std::vector<std::shared_ptr<ChromecastDevice>>& devices);

  // The device the registry lists for that uuid at that host, or none.
  std::shared_ptr<ChromecastDevice> holder(const std::string& uuid, const std::string& host) const;
  // The host of the first device listed for that uuid, or none.
  std::optional<std::string> home(const std::string& uuid) const;

 private:
  // The device listed at one host, and those that wait behind it.
  struct AtHost {
    std::shared_ptr<ChromecastDevice> holder;
    std::vector<std::shared_ptr<ChromecastDevice>> waiting;  // in the order they claimed
  };
  struct Entry {
    std::map<std::string, AtHost> hosts;
    std::string home;
  };
  void vacate(const std::string& uuid);
  std::map<std::string, Entry> entries_;
  // Uuids whose entry has no device at any host, oldest first; never the
  // kept one.
  std::deque<std::string> vacant_;
  std::optional<std::string> kept_;
};

}  // namespace crvn
