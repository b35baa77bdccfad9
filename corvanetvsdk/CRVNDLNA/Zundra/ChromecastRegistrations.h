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
// uuid. The registry keeps one device per uuid, and a second announcement that
// repeats a listed uuid (under another service name, from another address)
// would take the listed receiver's place there. Such a device waits instead,
// for as long as the listed one stays. When that one leaves (it stopped
// answering), the first device that waits is listed, as a device of its own
// that the user may pick, never as the one that left. The host of the first
// device listed for a uuid stays its home: a device that answers there again
// is listed at once, and a device of another host listed for that uuid gives
// way to it and waits again. The home of the chosen TV's uuid is kept for as
// long as it is chosen, however many strangers come and go meanwhile. Not
// locked: its owner guards it.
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
    // The registry is to list the device now (no other device holds its uuid,
    // it has none, or it answers at its uuid's home); otherwise it waits
    // behind the holder.
    bool listed = false;
    // The device of another host that held the uuid: the registry drops it
    // before it lists the claiming one.
    std::shared_ptr<ChromecastDevice> displaced;
  };
  Claim claim(const std::shared_ptr<ChromecastDevice>& device);

  // What the registry is to be told of one uuid when devices leave: the uuid
  // is dropped, or the successor is listed once the leaving holder is gone.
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
  // The host of the first device listed for that uuid, or none.
  std::optional<std::string> home(const std::string& uuid) const;

 private:
  struct Entry {
    std::shared_ptr<ChromecastDevice> holder;
    std::vector<std::shared_ptr<ChromecastDevice>> waiting;  // in the order they claimed
    std::string home;
  };
  void vacate(const std::string& uuid);
  std::map<std::string, Entry> entries_;
  // Uuids whose entry has neither holder nor waiting device, oldest first;
  // never the kept one.
  std::deque<std::string> vacant_;
  std::optional<std::string> kept_;
};

}  // namespace crvn
