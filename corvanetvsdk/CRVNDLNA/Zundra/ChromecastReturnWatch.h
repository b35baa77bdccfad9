#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace crvn {

// Tells when a Cast receiver whose loss was reported answers again. A
// session's connection can break while the receiver stays listed (its
// heartbeat missed one probe at most, or none): nothing lists it again then,
// so its device tells of its return itself, once for each loss reported,
// when a probe sent after the report is answered with the receiver's
// description. A probe sent before the report proves nothing about the
// receiver since. Thread-safe: probes complete on worker threads, losses are
// reported on the thread of the failing session.
class ChromecastReturnWatch {
 public:
  // Posted on the default centre, with no object, on the thread of the probe,
  // with the user information of the loss report it ends: the uuid, friendly
  // name and host under ChromecastController's kFailureDevice...Key keys.
  static constexpr const char* kAnswersAgainNotification =
      "CRVNChromecastRendererAnswersAgainNotificationForDeviceAndMedia";

  // The receiver as the loss report named it.
  struct Receiver {
    std::string uuid;
    std::string friendlyName;
    std::string host;
  };

  // A later loss replaces an earlier one still waiting.
  void lossReported(Receiver receiver);
  // A probe goes out: its number, for probeAnswered().
  uint64_t probeSent();
  // The probe of that number got the receiver's description: the loss it
  // ends, once, when the probe went out after the report.
  std::optional<Receiver> probeAnswered(uint64_t probe);

 private:
  std::mutex mutex_;
  uint64_t probesSent_ = 0;
  std::optional<Receiver> lost_;
  // Probes sent before the loss was reported.
  uint64_t probesBeforeLoss_ = 0;
};

}  // namespace crvn
