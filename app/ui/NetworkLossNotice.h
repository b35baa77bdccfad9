#pragma once

#include <QString>

#include "app/ui/MainQueueRelay.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

class MainViewController;

// Tells the user that a mirroring or a file stopped because this computer
// lost its network: the device layer then drops every TV and ends what
// plays within a second, which would otherwise go without a word. The
// popover reports what plays; the device layer's network service says when
// the local network goes and comes. A play that ended just before the
// network's loss was reported counts as ended by it (the TVs' removal may
// be handled first). Each loss is told once, in an alert that stays until
// the user closes it. Runs on the main queue; observes from any thread.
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
  // What plays now, and on which TV (empty when its name is not known now).
  void playIs(Play play, const QString& tvName);
  void tell(Play play, const QString& tvName);

  MainViewController& main_;
  Play play_ = Play::none;
  QString tvName_;
  Play ended_ = Play::none;
  QString endedTVName_;
  TimePoint endedAt_{};
  bool networkDown_ = false;
  bool told_ = false;
  MainQueueRelay relay_;
};

}  // namespace crvn
