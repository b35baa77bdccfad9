#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastSession.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDevice.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManager.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManagerDelegate.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

// What Cast sessions started on receivers that they lost before they could
// stop it: each application session is stopped once its receiver takes a
// connection again. A try connects, asks the receiver's status (GET_STATUS)
// and sends a STOP naming that application session only when the receiver
// still runs it: nothing is launched, and no other sender's session is
// stopped. Tries come every kRetryInterval while the program runs. The user
// is told kNoticeDelay after the play ended when the receiver has not been
// reached by then ("%s may still be playing"), and, once a receiver that
// could not be reached is reached again, the reached-again notification
// comes. Timed steps run on the main queue, answers on the connection's.
class ChromecastOwedStops : public OCDeviceManagerDelegate,
                            public std::enable_shared_from_this<ChromecastOwedStops> {
 public:
  static constexpr const char* kClassName = "ChromecastOwedStops";
  static constexpr Duration kRetryInterval = std::chrono::seconds(5);
  static constexpr Duration kNoticeDelay = std::chrono::seconds(30);
  // How long a connected try waits for the receiver's status.
  static constexpr Duration kAnswerLimit = std::chrono::seconds(10);

  // The receiver as the device lists named it, for the user's words.
  using Receiver = ChromecastSession::ListedReceiver;

  static std::shared_ptr<ChromecastOwedStops> create();

  // Owes the STOP of that application session at the receiver, and tries at once.
  void owe(std::shared_ptr<OCDevice> record, std::string applicationSessionId, Receiver receiver);
  // A new play at that receiver (its address and port) owns what runs
  // there: what was owed there is no longer stopped.
  void forgive(const OCDevice& record);

  // OCDeviceManagerDelegate, on the connection's work queue.
  void deviceManagerDidConnect(OCDeviceManager& manager) override;
  void deviceManagerDidFailToConnectWithError(OCDeviceManager& manager,
                                              const std::optional<OCError>& error) override;

 private:
  ChromecastOwedStops() = default;
  struct Debt {
    std::shared_ptr<OCDevice> record;
    std::string applicationSessionId;
    Receiver receiver;
    // The connection of the try under way, if any.
    std::shared_ptr<OCDeviceManager> manager;
    Cancelable retry;
    Cancelable notice;
    Cancelable answerLimit;
  };
  void attempt(uint64_t id);
  // The try's connection is given up (lock held); another try follows later.
  void retryLaterLocked(uint64_t id, Debt& debt);
  // The receiver answered with the application sessions it runs.
  void settle(uint64_t id, const std::vector<std::string>& running);
  void tellNotStopped(uint64_t id);
  // The debt whose try runs on that connection (lock held); 0 when none.
  uint64_t debtOfLocked(const OCDeviceManager& manager) const;
  static void close(const std::shared_ptr<OCDeviceManager>& manager);

  mutable std::mutex mutex_;  // every field below
  uint64_t serial_ = 0;
  std::map<uint64_t, Debt> debts_;
};

}  // namespace crvn
