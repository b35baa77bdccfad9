#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/DeviceSelectionControl.h"
#include "app/ui/EmbeddedAlert.h"
#include "corvanetvsdk/CRVNCommon/CRVNAlertSubject.h"
#include "platform/notifications/Notification.h"

namespace crvn {

class MainViewController;

// Shows the device layer's alerts in the popover. Each lost device is told
// once: while it is away, the later alerts of the same loss (the registry's
// "no longer available", the engine's failed playback) stay away. The Cast
// sender's loss of its receiver is told only while a mirroring or a file is
// active. A loss told while another's alert is up replaces it; the earlier
// one comes back when the later one goes, unless its device is back.
//
// The Cast sender connects again to a receiver it lost during a play, so its
// loss is told by the reconnection notice, which leaves the tabs and their
// Stop at hand, until the play runs again on the TV (the device layer says
// that the device answers again), or until the play ends: the sender's word
// that it gave up (a failure that is no loss, naming the same device) takes
// its place, and after any other end (the user's stop, the window idle again)
// the loss's alert stays until the TV is back (it answers again, or was
// reached to stop what played there). Whether the TV is listed says nothing
// about that. After the user's own stop during the loss, the alert says that
// the play was stopped and that the TV will be stopped once it is reached.
// The device layer's word that a TV may still play what it could not stop
// takes the place of that TV's alert, and goes, wherever it is, once the TV
// has been reached to stop it; a listing of the TV does not end it. Once the
// user has closed the TV's alert, the word is no second alert: it is told
// aside. The loss
// of another family's device ends when that device is back: listed again
// after it left the lists, or answering again at its host.
// A device is the lost one as CRVNAlertSubject::isAbout tells it, the rule
// of the mirroring engine too: at the host the loss names, by its uuid, or by
// its friendly name without one (another host may repeat a TV's uuid and
// name, and is another TV). A loss that ends the playback of a file is told in the
// file's words, and the file's tab offers the file again when that TV is
// back. An alert that names a TV other than the one a mirroring or a file
// plays on (a TV played to before, whose stop is still owed, say) ends
// nothing of that play and covers none of its controls, also when it was
// shown before that play began: the notice about other TVs tells it, until
// the user closes it or that TV is back. The user's pick of a TV turns the
// window to it at once: from then on, what is told of any other TV (the one
// left, whose play is still being stopped, say) covers no control either.
// Everything runs on the main queue, except alertIn() and
// answeringDeviceIn().
class SDKAlertPresenter {
 public:
  static constexpr const char* kClassName = "SDKAlertPresenter";
  using Device = DeviceSelectionControl::Device;
  using DeviceList = DeviceSelectionControl::DeviceList;

  // One alert of the device layer: its type (SDKAlertNotification's types),
  // its words and what it is about.
  struct Alert {
    int64_t type = -1;
    QString title;
    QString message;
    CRVNAlertSubject subject;
  };

  explicit SDKAlertPresenter(MainViewController& main) : main_(main) {}

  // The alert an SDKAlertNotification carries, when it is one for the
  // popover (not the log upload's, not one without a title). Any thread.
  static std::optional<Alert> alertIn(const Notification& notification);
  // The device an SDKDeviceAnswersAgainNotification names. Any thread.
  static CRVNAlertSubject answeringDeviceIn(const Notification& notification);
  void present(const Alert& alert);
  // The supported devices have changed.
  void devicesListed(const DeviceList& devices);
  // A lost device answers again at its host (for a Cast receiver: its play
  // runs again, or it was reached to stop what played there).
  void deviceAnswersAgain(const CRVNAlertSubject& device);
  // The user stops the play: a lost TV's alert says so once the play has ended.
  void userStopsPlay();
  // Nothing plays any longer: the Cast sender no longer connects again to the
  // TVs it lost; their alerts stay until those TVs are back.
  void playEnded();
  // Something plays: what is told of another TV than the one played to goes
  // aside (OtherTVNotice), whether its alert is up or waits to come back.
  void playGoesOn();
  // The user picks that TV in the device menu: what is told of another TV
  // goes aside as above, at once and from now on.
  void userPicks(const Device& tv);
  // The program quits before the TVs owed a stop could be reached: the
  // alerts that said they will be stopped say `words` instead.
  void programQuits(const QString& words);
  // The alert shown, or the reconnection notice, is about a lost device.
  bool showsLostDevice() const;
  // The Cast sender is connecting again to that device, lost during a play.
  bool isReconnecting(const CRVNRendererDevice& device) const;

 private:
  // A lost device that is still away, and whether the user has closed its alert.
  struct Loss {
    Alert alert;
    bool closed = false;
    // The Cast sender's loss of its receiver during a play, which it connects to again.
    bool reconnecting = false;
    // The device has been missing from the lists since its loss was told.
    bool unlisted = false;
    // Told aside (OtherTVNotice): the device is not the one played to.
    bool aside = false;
    // Its alert says that the device is owed a stop: it goes once the device
    // has been reached again, not when it is listed.
    bool owedStop = false;
  };

  void show(const Alert& alert);
  // The device layer could not stop what played on a device.
  void presentOwedStop(const Alert& alert);
  // The TV a loss names, as the lists show it; the current TV when it names none.
  QString tvNameOf(const CRVNAlertSubject& lost) const;
  // The user closed the alert of the loss (or another alert replaced it).
  void lossAlertEnded(const CRVNAlertSubject& subject, int response);
  // Shows the latest loss whose alert the user has not closed; answers
  // whether there was one.
  bool showPendingLoss();
  // The latest loss whose alert the user has not closed, told by an alert
  // (not by the notice), or rend().
  std::vector<Loss>::reverse_iterator latestPendingLoss();
  // The loss's own alert says it, unless the user closed it.
  static bool isToldByAlert(const Loss& loss);
  // The alert names a TV other than the one the window is turned to.
  bool isAboutAnotherTV(const CRVNAlertSubject& subject) const;
  // The TV the user picked last, as its record is now; else the TV played
  // to; none while nothing plays and the user has picked none.
  Device turnedTo() const;
  // What is told of another TV goes aside, whether shown or waiting to come back.
  void tellAsideWhatIsAboutAnotherTV();
  // The reconnection notice tells the latest loss being connected again, or nothing.
  void refreshNotice();
  // The alert shown is about a lost device.
  bool showsLossAlert() const;
  std::vector<Loss>::iterator lossOf(const CRVNAlertSubject& subject);
  // The losses whose device is back end, and their alerts go.
  // The losses that are over end, and their alerts go; `back`: because their
  // device is back (a file's tab offers its file again).
  void endLosses(const std::function<bool(const Loss&)>& isOver, const char* how, bool back);
  // A device of the lists is the one the loss names.
  bool isListed(const CRVNAlertSubject& lost) const;

  MainViewController& main_;
  QPointer<EmbeddedAlert> lostDeviceAlert_;
  // The alert shown last, and what it says.
  QPointer<EmbeddedAlert> shownAlert_;
  Alert shown_;
  std::vector<Loss> losses_;
  // The user's latest pick in the device menu.
  Device picked_;
};

}  // namespace crvn
