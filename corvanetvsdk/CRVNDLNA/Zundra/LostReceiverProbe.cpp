#include "corvanetvsdk/CRVNDLNA/Zundra/LostReceiverProbe.h"

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"
#include "platform/dispatch/MainQueue.h"

namespace crvn {

std::shared_ptr<LostReceiverProbe> LostReceiverProbe::start(
    std::shared_ptr<OCDevice> record, std::string uuid, std::string name,
    std::shared_ptr<LostReceiverProbeTurns> turns, std::function<bool()> stillMissed,
    std::function<void(std::shared_ptr<OCDevice>)> answered) {
  std::shared_ptr<LostReceiverProbe> probe(
      new LostReceiverProbe(std::move(record), std::move(uuid), std::move(name), std::move(turns),
                            std::move(stillMissed), std::move(answered)));
  probe->scheduleProbe();
  return probe;
}

LostReceiverProbe::LostReceiverProbe(std::shared_ptr<OCDevice> record, std::string uuid, std::string name,
                                     std::shared_ptr<LostReceiverProbeTurns> turns,
                                     std::function<bool()> stillMissed,
                                     std::function<void(std::shared_ptr<OCDevice>)> answered)
    : record_(std::move(record)),
      uuid_(std::move(uuid)),
      name_(std::move(name)),
      turns_(std::move(turns)),
      stillMissed_(std::move(stillMissed)),
      answered_(std::move(answered)) {}

LostReceiverProbe::~LostReceiverProbe() {
  std::lock_guard lock(mutex_);
  next_.cancel();
}

void LostReceiverProbe::scheduleProbe() {
  std::weak_ptr<LostReceiverProbe> weak = weak_from_this();
  auto next = mainQueue().after(ChromecastDevice::kHeartbeatInterval, [weak] {
    if (auto self = weak.lock()) self->askTurn();
  });
  std::lock_guard lock(mutex_);
  next_ = next;
}

void LostReceiverProbe::askTurn() {
  std::weak_ptr<LostReceiverProbe> weak = weak_from_this();
  turns_->ask(
      [weak] {
        auto self = weak.lock();
        return self && self->stillMissed_();
      },
      [weak](LostReceiverProbeTurns::Turn turn) {
        if (auto self = weak.lock()) self->probe(std::move(turn));
      });
}

void LostReceiverProbe::probe(LostReceiverProbeTurns::Turn turn) {
  std::weak_ptr<LostReceiverProbe> weak = weak_from_this();
  // The turn ends once the answer has been taken in.
  ChromecastDevice::probe(record_->ipAddress(), uuid_, name_, [weak, turn = std::move(turn)](bool answered) {
    mainQueue().async([weak, answered, turn] {
      auto self = weak.lock();
      if (!self) return;
      if (answered)
        self->answered_(self->record_);
      else
        self->scheduleProbe();
    });
  });
}

}  // namespace crvn
