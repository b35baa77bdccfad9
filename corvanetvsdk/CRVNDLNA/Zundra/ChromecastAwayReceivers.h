#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastSession.h"

namespace crvn {

// The Cast receivers whose loss was told during a play, named as the loss
// named them, until they answer again. Whichever road finds one answering
// (its heartbeat, a reconnection's LAUNCH answered, its play running again,
// a new listing) takes it off, so that its answering again is told once.
// A receiver is the answering one by the rule the alerts follow
// (CRVNAlertSubject::isAbout): another host may repeat a TV's uuid and name.
// Any thread.
class ChromecastAwayReceivers {
 public:
  using Receiver = ChromecastSession::ListedReceiver;

  void told(const Receiver& receiver);
  // The away receivers that the one of that uuid, name and host is; they
  // are away no more.
  std::vector<Receiver> answering(const std::string& uuid, const std::string& name, const std::string& host);

 private:
  static bool names(const Receiver& away, const std::string& uuid, const std::string& name,
                    const std::string& host);

  mutable std::mutex mutex_;
  std::vector<Receiver> away_;
};

}  // namespace crvn
