#pragma once

#include <mutex>
#include <string>

namespace crvn {

// What the media pipeline reads of the current device: its alias and the
// stream kind it takes. The device-selection facade updates it when the
// current device changes; tests set the device they need.
class MirroringDeviceProfile {
 public:
  struct Profile {
    std::string alias;
    bool isCMAF = false;
    bool isHLS = false;
  };

  static void setCurrent(Profile profile) {
    std::scoped_lock lock(mutex());
    storage() = std::move(profile);
  }
  static Profile current() {
    std::scoped_lock lock(mutex());
    return storage();
  }
  static std::string currentDeviceAlias() { return current().alias; }
  static bool isCurrentDeviceCMAF() { return current().isCMAF; }
  static bool isCurrentDeviceHLS() { return current().isHLS; }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static Profile& storage() {
    static Profile p;
    return p;
  }
};

}  // namespace crvn
