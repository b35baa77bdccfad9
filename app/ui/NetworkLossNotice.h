#pragma once

#include <QString>
#include <optional>

#include "app/engine/DeviceSelectionControl.h"
#include "app/ui/MainQueueRelay.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

class MainViewController;

// Tells the user that a mirroring or a file stopped because this computer
// lost its network: the device layer then drops every TV and ends what
// plays within a second, which would otherwise go without a word. The
// popover reports what plays; the device layer's network service says when
// the local network goes and comes. Only a play that ended with the network
// is told: one that ended while the network was gone, or up to 3 s before its
// loss was reported (the TVs' removal may be handled first), and in both
// cases with its TV dropped (no longer the current device, or no longer
// listed); a play that ended with its TV still there (the user's stop) was
// not ended by the network. Each play so ended is told once, in an alert that
// stays until the user closes it. Runs on the main queue; observes from any
// thread.
class NetworkLossNotice {
 public:
  static constexpr const char* kClassName = "NetworkLossNotice";
  // How long before the network's loss is reported a play may have ended by it.
  static constexpr Duration kEndedByLossWithin = std::chrono::seconds(3);
  enum class Play { none, mirroring, file };

  explicit NetworkLossNotice(MainViewController& main);
  ~NetworkLossNotice();
  NetworkLossNotice(const NetworkLossNotice&) = delete;
  NetworkLossNotice& operator=(const NetworkLossNotice&) = delete;

  // What plays may have changed (the popover's status is refreshed).
  void playChanged();
  // This computer is connected to a local network, or not.
  void networkIsAvailable(bool available);

 private:
  using Device = DeviceSelectionControl::Device;
  // A play that ended with its TV dropped, not told yet.
  struct Ended {
    Play play = Play::none;
    QString tvName;
    TimePoint at{};
  };

  // What plays now, and on which TV (none when not known now).
  void playIs(Play play, const Device& tv);
  // The TV of the play that just ended is no longer the current device, or no longer listed.
  bool tvWasDropped() const;
  void tell(const Ended& ended);

  MainViewController& main_;
  Play play_ = Play::none;
  Device tv_;
  QString tvName_;
  std::optional<Ended> ended_;
  bool networkDown_ = false;
  MainQueueRelay relay_;
};

}  // namespace crvn
