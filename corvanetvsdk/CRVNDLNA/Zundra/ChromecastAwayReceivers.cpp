#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastAwayReceivers.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNAlertSubject.h"

namespace crvn {

bool ChromecastAwayReceivers::names(const Receiver& away, const std::string& uuid, const std::string& name,
                                    const std::string& host) {
  return CRVNAlertSubject::lostDevice(away.uuid, away.friendlyName, away.host).isAbout(uuid, name, host);
}

void ChromecastAwayReceivers::told(const Receiver& receiver) {
  std::lock_guard lock(mutex_);
  if (std::none_of(away_.begin(), away_.end(), [&](const Receiver& away) {
        return names(away, receiver.uuid, receiver.friendlyName, receiver.host);
      }))
    away_.push_back(receiver);
}

std::vector<ChromecastAwayReceivers::Receiver> ChromecastAwayReceivers::answering(const std::string& uuid,
                                                                                  const std::string& name,
                                                                                  const std::string& host) {
  std::vector<Receiver> back;
  std::lock_guard lock(mutex_);
  std::erase_if(away_, [&](const Receiver& away) {
    if (!names(away, uuid, name, host)) return false;
    back.push_back(away);
    return true;
  });
  return back;
}

}  // namespace crvn
