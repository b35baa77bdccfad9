#include "app/ui/SDKAlertPresenter.h"

#include <algorithm>

#include "app/engine/SDKAlertNotification.h"
#include "app/ui/MainViewController.h"
#include "app/ui/PlayFileVC.h"
#include "app/ui/ReconnectionNotice.h"
#include "app/ui/UiTexts.h"
#include "app/ui/WidgetText.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"

namespace crvn {

namespace {

// The device is the one the alert names, by the rule the engine follows too.
bool isLost(const CRVNAlertSubject& lost, const CRVNRendererDevice& device) {
  return lost.isAbout(device.uuid().value_or(""), device.friendlyName().value_or(""),
                      device.host().value_or(""));
}

CRVNAlertSubject subjectOf(const CRVNRendererDevice& device) {
  return CRVNAlertSubject::lostDevice(device.uuid().value_or(""), device.friendlyName().value_or(""),
                                      device.host().value_or(""));
}

std::string nameOf(const CRVNAlertSubject& lost) {
  return lost.deviceName.empty() ? lost.deviceUUID : lost.deviceName;
}

}  // namespace

std::optional<SDKAlertPresenter::Alert> SDKAlertPresenter::alertIn(const Notification& notification) {
  const Dict& info = notification.userInfo();
  auto text = [&info](const char* key) {
    const Value* value = info.find(key);
    return value && value->asString() ? *value->asString() : std::string();
  };
  auto integer = [&info](const char* key, int64_t missing) {
    const Value* value = info.find(key);
    return value ? value->asInt().value_or(missing) : missing;
  };
  // Both may carry a device's name, and a renderer's error text is its own;
  // the device layer's messages are one paragraph each, so no line break of
  // theirs is lost.
  Alert alert{.type = integer(kSDKAlertTypeKey, -1),
              .title = shownName(text(kSDKAlertTitleKey)),
              .message = shownName(text(kSDKAlertMessageKey)),
              .subject = {}};
  if (alert.type == kSDKAlertTypeLogUpload || alert.title.isEmpty()) return std::nullopt;
  // A failure that is no loss may name its device too (the Cast sender's end of a play).
  alert.subject = CRVNAlertSubject::lostDevice(text(kSDKAlertDeviceUUIDKey), text(kSDKAlertDeviceNameKey),
                                               text(kSDKAlertDeviceHostKey));
  const int64_t kind = integer(kSDKAlertKindKey, 0);
  if (kind == static_cast<int64_t>(CRVNAlertSubject::Kind::stopOwed))
    alert.subject.kind = CRVNAlertSubject::Kind::stopOwed;
  else if (kind != static_cast<int64_t>(CRVNAlertSubject::Kind::deviceLost))
    alert.subject.kind = CRVNAlertSubject::Kind::general;
  return alert;
}

CRVNAlertSubject SDKAlertPresenter::answeringDeviceIn(const Notification& notification) {
  const Dict& info = notification.userInfo();
  auto text = [&info](const char* key) {
    const Value* value = info.find(key);
    return value ? value->stringOr("") : std::string();
  };
  return CRVNAlertSubject::lostDevice(text(kSDKAlertDeviceUUIDKey), text(kSDKAlertDeviceNameKey),
                                      text(kSDKAlertDeviceHostKey));
}

void SDKAlertPresenter::present(const Alert& given) {
  if (given.subject.kind == CRVNAlertSubject::Kind::stopOwed) return presentOwedStop(given);
  Alert alert = given;
  const bool loss = alert.subject.kind == CRVNAlertSubject::Kind::deviceLost;
  const bool failure = alert.type == kSDKAlertTypePlaybackFailure;
  if (loss) {
    const auto told = lossOf(alert.subject);
    // While the Cast sender connects again, the TV's leaving the lists is the same loss.
    if (told != losses_.end() && (!told->closed || told->reconnecting)) {
      CRVNLog(this, "The loss of the device is told already: " + alert.title.toStdString());
      return;
    }
    // A device lost again after the user closed its alert is told again.
    if (told != losses_.end()) losses_.erase(told);
  } else if (failure) {
    // The Cast sender gave up its lost receiver, or the receiver refused: its play is over.
    endLosses(
        [&alert](const Loss& lost) { return lost.reconnecting && lost.alert.subject.isAbout(alert.subject); },
        "stopped playing", false);
  }
  // A TV that goes away while nothing plays on it is no news to the user; a
  // start that it did not answer is, though the window may be idle again by
  // the time its alert comes.
  if (loss && failure && main_.isIdle()) {
    CRVNLog(this, "Nothing plays: no alert for \"" + alert.title.toStdString() + "\"");
    return;
  }
  // A word about another TV than the one played to (a TV played to before,
  // which may still be playing) ends nothing here and covers no control.
  const bool elsewhere = isAboutAnotherTV(alert.subject);
  // The Cast sender connects again to the receiver it lost: what plays goes
  // on, and the notice leaves its Stop at hand.
  const bool reconnecting = loss && failure && !elsewhere;
  // The mirroring's advice ("… then start again") is not the file's.
  if (loss && !reconnecting && !elsewhere && main_.isPlayingFile())
    alert.message = QString::fromUtf8(texts::kFileTVGoneText);
  if (loss)
    losses_.push_back({.alert = alert,
                       .reconnecting = reconnecting,
                       .unlisted = !isListed(alert.subject),
                       .aside = elsewhere});
  if (reconnecting) {
    CRVNLog(this, "The play waits for the lost device " + nameOf(alert.subject) + " to answer again");
    refreshNotice();
    main_.showPopover();
    return;
  }
  if (elsewhere) {
    CRVNLog(this, "\"" + alert.title.toStdString() + "\" is about " + nameOf(alert.subject) +
                      ", not the TV played to or picked: it is told aside and ends nothing there");
    main_.otherTVNotice()->tell(alert.subject, alert.title, alert.message);
    return;
  }
  show(alert);
  if (alert.type != kSDKAlertTypeDevice && !failure) return;
  // The playback of a file does not survive any other failure of its device.
  QString words = alert.title;
  if (!alert.message.isEmpty()) words += QStringLiteral("\n") + alert.message;
  main_.stopFilePlaybackAfterFailure(loss, loss ? QString() : words);
}

void SDKAlertPresenter::presentOwedStop(const Alert& given) {
  Alert alert = given;
  alert.subject.kind = CRVNAlertSubject::Kind::deviceLost;
  bool unlisted = !isListed(alert.subject);
  bool acknowledged = false;
  const auto told = lossOf(alert.subject);
  if (told != losses_.end()) {
    // A play that the TV's loss still waits for is not the one the word is about.
    if (told->reconnecting) {
      CRVNLog(this, "The lost device " + nameOf(alert.subject) + " is connected again: no alert for \"" +
                        alert.title.toStdString() + "\"");
      return;
    }
    // The word takes the place of the TV's alert.
    unlisted = told->unlisted;
    acknowledged = told->closed;
    losses_.erase(told);
  }
  // While another TV plays, the word goes aside as every word about a TV not
  // played to; so it does after the user closed the TV's alert: no second
  // alert covers the window.
  const bool aside = acknowledged || isAboutAnotherTV(alert.subject);
  losses_.push_back({.alert = alert, .unlisted = unlisted, .aside = aside, .owedStop = true});
  if (aside) {
    main_.otherTVNotice()->tell(alert.subject, alert.title, alert.message);
    return;
  }
  show(alert);
}

void SDKAlertPresenter::show(const Alert& alert) {
  auto* shown =
      new EmbeddedAlert(alert.title, alert.message, EmbeddedAlert::Style::warning, {}, false, false);
  shownAlert_ = shown;
  shown_ = alert;
  if (alert.subject.kind != CRVNAlertSubject::Kind::deviceLost) {
    main_.runAlert(shown, QString(), nullptr);
    return;
  }
  main_.runAlert(shown, QString(),
                 [this, subject = alert.subject](int response) { lossAlertEnded(subject, response); });
  lostDeviceAlert_ = shown;
}

void SDKAlertPresenter::lossAlertEnded(const CRVNAlertSubject& subject, int response) {
  // A replaced alert comes back when the one that replaced it goes.
  if (response == EmbeddedAlert::kReplacedResponse) return;
  const auto loss = lossOf(subject);
  if (loss != losses_.end()) loss->closed = true;
  if (!showPendingLoss()) main_.refreshMainSubviewForcingSwitch(true);
}

bool SDKAlertPresenter::showPendingLoss() {
  const auto pending = latestPendingLoss();
  if (pending == losses_.rend()) return false;
  show(pending->alert);
  return true;
}

std::vector<SDKAlertPresenter::Loss>::reverse_iterator SDKAlertPresenter::latestPendingLoss() {
  return std::find_if(losses_.rbegin(), losses_.rend(), &SDKAlertPresenter::isToldByAlert);
}

bool SDKAlertPresenter::isToldByAlert(const Loss& loss) {
  return !loss.closed && !loss.reconnecting && !loss.aside;
}

bool SDKAlertPresenter::isAboutAnotherTV(const CRVNAlertSubject& subject) const {
  if (subject.deviceUUID.empty() && subject.deviceName.empty()) return false;
  const Device tv = turnedTo();
  // A copy of that TV at another host is another TV.
  return tv && !isLost(subject, *tv);
}

SDKAlertPresenter::Device SDKAlertPresenter::turnedTo() const {
  const Device current = main_.services().devices ? main_.services().devices->currentDevice() : nullptr;
  Device played = main_.isIdle() ? nullptr : current;
  if (main_.isPlayingFile())
    if (auto* playFile = qobject_cast<PlayFileVC*>(main_.currentTabViewSubviewVC());
        playFile && playFile->fileDevice())
      played = playFile->fileDevice();
  if (!picked_) return played;
  // Until the pick is current, the TV left stays current and may still play.
  const CRVNAlertSubject pick = subjectOf(*picked_);
  for (const Device& tv : {played, current})
    if (tv && (tv == picked_ || isLost(pick, *tv))) return tv;
  return picked_;
}

void SDKAlertPresenter::refreshNotice() {
  const auto reconnecting =
      std::find_if(losses_.rbegin(), losses_.rend(), [](const Loss& loss) { return loss.reconnecting; });
  ReconnectionNotice* notice = main_.reconnectionNotice();
  const bool told = notice->isTold();
  if (reconnecting == losses_.rend()) {
    notice->clear();
  } else {
    notice->tell(tvNameOf(reconnecting->alert.subject), main_.isPlayingFile());
  }
  // The status line says so too.
  if (told || notice->isTold()) main_.refreshAppStatus();
}

QString SDKAlertPresenter::tvNameOf(const CRVNAlertSubject& lost) const {
  QString name = shownName(lost.deviceName);
  const auto current = main_.services().devices ? main_.services().devices->currentDevice() : nullptr;
  if (name.isEmpty() && current && isLost(lost, *current)) name = shownName(current->friendlyName());
  return name;
}

void SDKAlertPresenter::devicesListed(const DeviceList& devices) {
  auto listed = [&devices](const CRVNAlertSubject& lost) {
    return std::any_of(devices.begin(), devices.end(),
                       [&lost](const auto& device) { return isLost(lost, *device); });
  };
  for (Loss& loss : losses_)
    if (!listed(loss.alert.subject)) loss.unlisted = true;
  endLosses(
      [&listed](const Loss& loss) {
        return !loss.reconnecting && !loss.owedStop && loss.unlisted && listed(loss.alert.subject);
      },
      "is listed again", true);
}

void SDKAlertPresenter::deviceAnswersAgain(const CRVNAlertSubject& device) {
  auto isBack = [&device](const CRVNAlertSubject& lost) { return lost.isAbout(device); };
  endLosses([&isBack](const Loss& loss) { return isBack(loss.alert.subject); }, "answers again", true);
  // Reached again (what played there stopped), a TV played to before is no news.
  main_.otherTVNotice()->withdraw(isBack);
}

void SDKAlertPresenter::userStopsPlay() {
  // The play stopped here; the TV, which could not be reached, is stopped once it is.
  const bool file = main_.isPlayingFile();
  for (Loss& loss : losses_) {
    if (!loss.reconnecting) continue;
    QString name = tvNameOf(loss.alert.subject);
    if (name.isEmpty()) name = QStringLiteral("the TV");
    loss.alert.title = QString::fromUtf8(file ? ChromecastController::kFileStoppedTitle
                                              : ChromecastController::kMirroringStoppedTitle)
                           .replace(QStringLiteral("%s"), name);
    loss.alert.message = QString::fromUtf8(ChromecastController::kNotStoppedMessage);
  }
}

void SDKAlertPresenter::playEnded() {
  // Nothing is connected again any more: the notice goes, and the alert says
  // why the play ended, until the TV is back as any other lost device's does.
  // The alert of the latest loss not closed is up, unless that loss was told by the notice.
  const auto latest =
      std::find_if(losses_.rbegin(), losses_.rend(), [](const Loss& loss) { return !loss.closed; });
  const bool showLatest = latest != losses_.rend() && latest->reconnecting;
  bool ended = false;
  for (Loss& loss : losses_) {
    if (!loss.reconnecting) continue;
    loss.reconnecting = false;
    ended = true;
    CRVNLog(this, "The lost device " + loss.alert.subject.deviceName +
                      " plays nothing any longer: its alert stays until it is back");
    // The play ended because the user turned to another TV.
    if (!isAboutAnotherTV(loss.alert.subject)) continue;
    CRVNLog(this,
            "The user turned to another TV than " + nameOf(loss.alert.subject) + ": its alert is told aside");
    loss.aside = true;
    main_.otherTVNotice()->tell(loss.alert.subject, loss.alert.title, loss.alert.message);
  }
  if (!ended) return;
  // Called as the status line is refreshed, which then tells the idle window.
  main_.reconnectionNotice()->clear();
  if (showLatest && !latest->aside) show(latest->alert);
}

void SDKAlertPresenter::playGoesOn() { tellAsideWhatIsAboutAnotherTV(); }

void SDKAlertPresenter::userPicks(const Device& tv) {
  picked_ = tv;
  tellAsideWhatIsAboutAnotherTV();
}

void SDKAlertPresenter::tellAsideWhatIsAboutAnotherTV() {
  for (Loss& loss : losses_) {
    if (!isToldByAlert(loss) || !isAboutAnotherTV(loss.alert.subject)) continue;
    CRVNLog(this, "\"" + loss.alert.title.toStdString() + "\" is about " + nameOf(loss.alert.subject) +
                      ", not the TV played to or picked: it is told aside");
    loss.aside = true;
    main_.otherTVNotice()->tell(loss.alert.subject, loss.alert.title, loss.alert.message);
  }
  if (!shownAlert_ || main_.currentAlert() != shownAlert_ || !isAboutAnotherTV(shown_.subject)) return;
  // A loss's alert is told aside above; any other word about that TV is told there now.
  if (shownAlert_ != lostDeviceAlert_)
    main_.otherTVNotice()->tell(shown_.subject, shown_.title, shown_.message);
  shownAlert_ = nullptr;
  lostDeviceAlert_ = nullptr;
  main_.refreshMainSubviewForcingSwitch(true);
}

void SDKAlertPresenter::programQuits(const QString& words) {
  const QString promise = QString::fromUtf8(ChromecastController::kNotStoppedMessage);
  bool changed = false;
  for (Loss& loss : losses_) {
    if (loss.alert.message != promise) continue;
    loss.alert.message = words;
    changed = changed || isToldByAlert(loss);
    if (loss.aside) main_.otherTVNotice()->reword(loss.alert.subject, words);
  }
  if (changed && showsLossAlert()) showPendingLoss();
}

bool SDKAlertPresenter::isReconnecting(const CRVNRendererDevice& device) const {
  return std::any_of(losses_.begin(), losses_.end(), [&device](const Loss& loss) {
    return loss.reconnecting && isLost(loss.alert.subject, device);
  });
}

bool SDKAlertPresenter::isListed(const CRVNAlertSubject& lost) const {
  if (!main_.services().devices) return false;
  const DeviceList devices = main_.services().devices->supportedDevices();
  return std::any_of(devices.begin(), devices.end(),
                     [&lost](const auto& device) { return isLost(lost, *device); });
}

void SDKAlertPresenter::endLosses(const std::function<bool(const Loss&)>& isOver, const char* how,
                                  bool back) {
  const bool shown = showsLossAlert();
  bool shownIsOver = false;
  bool noticeIsOver = false;
  auto* playFile = qobject_cast<PlayFileVC*>(main_.currentTabViewSubviewVC());
  for (auto loss = losses_.begin(); loss != losses_.end();) {
    if (!isOver(*loss)) {
      ++loss;
      continue;
    }
    CRVNLog(this, "The lost device " + nameOf(loss->alert.subject) + " " + how + ": its alert goes");
    noticeIsOver = noticeIsOver || loss->reconnecting;
    if (loss->aside)
      main_.otherTVNotice()->withdraw(
          [&loss](const CRVNAlertSubject& tv) { return tv.isAbout(loss->alert.subject); });
    if (back && playFile && playFile->fileDevice() && isLost(loss->alert.subject, *playFile->fileDevice()))
      playFile->fileDeviceIsBack();
    // The alert shown is the latest loss not closed (nor told by the notice).
    if (shown && isToldByAlert(*loss) &&
        std::none_of(loss + 1, losses_.end(), &SDKAlertPresenter::isToldByAlert))
      shownIsOver = true;
    loss = losses_.erase(loss);
  }
  if (shownIsOver) {
    lostDeviceAlert_ = nullptr;
    if (!showPendingLoss()) main_.refreshMainSubviewForcingSwitch(true);
  }
  if (noticeIsOver) refreshNotice();
}

bool SDKAlertPresenter::showsLostDevice() const {
  return showsLossAlert() || main_.reconnectionNotice()->isTold();
}

bool SDKAlertPresenter::showsLossAlert() const {
  return lostDeviceAlert_ && main_.currentAlert() == lostDeviceAlert_;
}

std::vector<SDKAlertPresenter::Loss>::iterator SDKAlertPresenter::lossOf(const CRVNAlertSubject& subject) {
  return std::find_if(losses_.begin(), losses_.end(),
                      [&subject](const Loss& loss) { return loss.alert.subject.isAbout(subject); });
}

}  // namespace crvn
