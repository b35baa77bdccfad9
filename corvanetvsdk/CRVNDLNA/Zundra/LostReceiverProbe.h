#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "corvanetvsdk/CRVNDLNA/Zundra/LostReceiverProbeTurns.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDevice.h"
#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

// Probes a Cast receiver that stopped answering and left the list, at its
// address, as its heartbeat did: the receiver's announcement may go on
// unchanged, so no new resolution would tell that it answers again. Only its
// own description answers, by its uuid (by its name when it has none):
// another receiver at its address is not the receiver found again. Each
// probe waits a heartbeat interval after the last one, then for its turn
// among the probes of the other lost receivers (`turns`). When the turn
// comes, `stillMissed` is asked (on the main queue); once a probe is
// answered, `answered` runs on the main queue, once. Probing ends with the
// object, or when `stillMissed` says no.
class LostReceiverProbe : public std::enable_shared_from_this<LostReceiverProbe> {
 public:
  static constexpr const char* kClassName = "LostReceiverProbe";

  static std::shared_ptr<LostReceiverProbe> start(std::shared_ptr<OCDevice> record, std::string uuid,
                                                  std::string name,
                                                  std::shared_ptr<LostReceiverProbeTurns> turns,
                                                  std::function<bool()> stillMissed,
                                                  std::function<void(std::shared_ptr<OCDevice>)> answered);
  ~LostReceiverProbe();
  LostReceiverProbe(const LostReceiverProbe&) = delete;
  LostReceiverProbe& operator=(const LostReceiverProbe&) = delete;

 private:
  LostReceiverProbe(std::shared_ptr<OCDevice> record, std::string uuid, std::string name,
                    std::shared_ptr<LostReceiverProbeTurns> turns, std::function<bool()> stillMissed,
                    std::function<void(std::shared_ptr<OCDevice>)> answered);
  void scheduleProbe();
  void askTurn();
  void probe(LostReceiverProbeTurns::Turn turn);

  const std::shared_ptr<OCDevice> record_;
  // The receiver's, as it was described before it was lost.
  const std::string uuid_;
  const std::string name_;
  const std::shared_ptr<LostReceiverProbeTurns> turns_;
  const std::function<bool()> stillMissed_;
  const std::function<void(std::shared_ptr<OCDevice>)> answered_;
  std::mutex mutex_;  // next_
  Cancelable next_;
};

}  // namespace crvn
