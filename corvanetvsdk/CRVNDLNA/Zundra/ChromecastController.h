#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastAwayReceivers.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastOwedStops.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastReceivers.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastReconnectionSchedule.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastSession.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDefaultMediaReceiverController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManager.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaybackOptions.h"
#include "platform/net/DescriptionFetchQueue.h"
#include "platform/notifications/Notification.h"

namespace crvn {

// The process's Google Cast controller: keeps the receivers the scanner
// finds as renderer devices (through ChromecastReceivers), and runs one Cast
// session at a time (connect, launch the receiver application, load, relay
// play, pause, seek and stop), reporting status, failures and lost receivers
// as notifications on the default centre. Timed steps run on the main queue.
class ChromecastController : public ChromecastSessionHost,
                             public std::enable_shared_from_this<ChromecastController> {
 public:
  static constexpr const char* kClassName = "ChromecastController";
  static constexpr Duration kStepDelay = std::chrono::seconds(1);
  static constexpr Duration kPlayCheckDelay = std::chrono::seconds(20);
  // A lost play is reconnected by the time since the loss was noticed
  // (ChromecastReconnectionSchedule); a play request and a reconnection whose
  // media plays again start it again. A reconnection that has not brought the
  // media back within kPlayCheckDelay ends too. A start whose connection
  // fails is tried again, as a start (no loss is told), after 1, 2, 4 ... s,
  // at most kMaxReconnectDelay, at most kMaxReconnections times in a row,
  // until its play check: kPlayCheckDelay after the request, or after the
  // receiver took a try's connection, if later.
  static constexpr Duration kMaxReconnectDelay = std::chrono::seconds(16);
  static constexpr int kMaxReconnections = 5;
  // A media STOP that the receiver has not answered within this time counts
  // as sent on a lost connection: what the session launched is owed a STOP.
  static constexpr Duration kStopAnswerLimit = std::chrono::seconds(5);

  static constexpr const char* kStateChangedNotification =
      "CRVNChromecastRendererStateChangedNotificationForDeviceAndMedia";
  static constexpr const char* kAvailabilityChangedNotification =
      "CRVNChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia";
  static constexpr const char* kPlaybackFailureNotification =
      "CRVNChromecastRendererPlaybackFailureNotificationForDeviceAndMedia";
  static constexpr const char* kCurrentDeviceChangedNotification = "CRVNCurrentDeviceChangedNotification";
  // User-information keys. The media status travels as a dictionary of
  // "playerState", "idleReason" and "streamPosition".
  static constexpr const char* kRendererStateKey = "CRVNChromecastRendererState";
  static constexpr const char* kCurrentMediaDurationKey = "CRVNChromecastCurrentMediaDuration";
  static constexpr const char* kFailureReasonKey = "CRVNChromecastFailureReasonKey";
  static constexpr const char* kFailureAlertHeaderKey = "CRVNChromecastFailureAlertHeader";
  static constexpr const char* kFailureAlertMessageKey = "CRVNChromecastFailureAlertMessage";
  // The uuid of the session's receiver, as the device lists hold it.
  static constexpr const char* kFailureDeviceUUIDKey = "CRVNChromecastFailureDeviceUUID";
  // Its friendly name and host, as the device lists hold them.
  static constexpr const char* kFailureDeviceNameKey = "CRVNChromecastFailureDeviceName";
  static constexpr const char* kFailureDeviceHostKey = "CRVNChromecastFailureDeviceHost";
  // The failure alert of a lost receiver (also of a start whose receiver
  // went): its title names the receiver as the device lists do ("%s is no
  // longer available"), its message says what to do.
  static constexpr const char* kLostReceiverTitle = "%s is no longer available";
  static constexpr const char* kLostReceiverMessage =
      "Please make sure the TV is switched on and connected to the same local network as the computer, "
      "then start again.";
  // The alert of a start that the receiver, still answering, did not bring
  // to playing within the play check's time.
  static constexpr const char* kNotStartedTitle = "%s did not start playing";
  static constexpr const char* kNotStartedMessage =
      "The TV did not answer within 20 seconds. Please make sure the TV is switched on and awake (not in "
      "stand-by or busy with another app), then try again.";
  // The alert of a start, or of a reconnection, that the receiver refused
  // (LAUNCH_ERROR, LOAD_FAILED, a media status IDLE for an ERROR).
  static constexpr const char* kRefusedTitle = "%s could not play it";
  static constexpr const char* kRefusedMessage =
      "The TV answered that it cannot play this. Please try again; if the TV refuses again, switch it off "
      "and "
      "on, then try again.";
  // The alert of a play whose lost connection could not be restored, for a
  // mirroring (the screen stream) and for a file.
  static constexpr const char* kMirroringStoppedTitle = "Mirroring to %s stopped";
  static constexpr const char* kMirroringStoppedMessage =
      "The connection to the TV was lost and could not be restored. Please make sure the TV is switched on "
      "and connected to the same local network as the computer, then start the mirroring again.";
  static constexpr const char* kFileStoppedTitle = "The file stopped playing on %s";
  static constexpr const char* kFileStoppedMessage =
      "The connection to the TV was lost and could not be restored. Please make sure the TV is switched on "
      "and connected to the same local network as the computer, then play the file again.";
  // The alert of a play that ended while its receiver could not be reached
  // (ChromecastOwedStops::kNoticeDelay later, while it still cannot be).
  static constexpr const char* kNotStoppedTitle = "%s may still be playing";
  static constexpr const char* kNotStoppedMessage =
      "The TV could not be reached to stop it. It will be stopped as soon as it can be reached again; "
      "until then you can stop it with the TV's remote control.";
  // Posted once a receiver whose loss was reported answers again, whatever
  // tells it (ChromecastAwayReceivers): its heartbeat is answered again, a
  // reconnection's LAUNCH is answered or its play runs again, or it is
  // listed; with the receiver named as the loss report named it
  // (kFailureDevice...Key).
  static constexpr const char* kPlaysAgainNotification =
      "CRVNChromecastRendererAnswersAgainNotificationForDeviceAndMedia";
  // Posted when a receiver that was lost has been reached again and what
  // this program played there was stopped, with the receiver named as the
  // loss report named it (kFailureDevice...Key).
  static constexpr const char* kReachedAgainNotification =
      "CRVNChromecastRendererReachedAgainNotificationForDeviceAndMedia";
  // Whether the failure is the loss of the receiver (its alert goes once the
  // play runs again), a boolean; absent: a loss.
  static constexpr const char* kFailureDeviceLostKey = "CRVNChromecastFailureDeviceLost";
  // Whether the failure says that what played on the receiver is owed a STOP
  // (its alert goes once the receiver is reached again), a boolean; absent: no.
  static constexpr const char* kFailureStopOwedKey = "CRVNChromecastFailureStopOwed";

  using RendererRegistry = ChromecastReceivers::RendererRegistry;

  // The receiver's keys (kFailureDevice{UUID,Name,Host}Key) of the notifications above.
  static Dict receiverKeys(const ChromecastSession::ListedReceiver& receiver);
  // A failure's user information about that receiver: its keys, the alert's
  // header (titleFormat with the receiver's name, or "The TV") and message.
  static Dict failureInfo(const ChromecastSession::ListedReceiver& receiver, const char* titleFormat,
                          const char* message, bool deviceLost);
  // The failure of a play whose receiver is owed a STOP (kFailureStopOwedKey).
  static Dict stopOwedInfo(const ChromecastSession::ListedReceiver& receiver, const char* titleFormat,
                           const char* message);

  static std::shared_ptr<ChromecastController> sharedInstance();
  // A controller of its own (the process uses sharedInstance()); the scanner
  // reports on the given queue.
  static std::shared_ptr<ChromecastController> create(std::shared_ptr<DispatchQueue> scanQueue);
  ~ChromecastController() override;

  void setAppID(std::string appID);
  std::string appID() const;
  void setRendererRegistry(RendererRegistry registry);
  // The local streaming server's base URL ("http://host:port"), none while it has none.
  void setServerURLSource(std::function<std::optional<std::string>()> source);

  // The receivers', handed to ChromecastReceivers.
  void setIsLocalAddress(std::function<bool(const std::string&)> isLocalAddress);

  void scanChromecastDevices();
  void stopScanningChromecastDevices();
  void reloadChromecastDevice();
  std::vector<std::shared_ptr<ChromecastDevice>> devices() const;
  // The TV the user chose, by its uuid and address; none for no TV.
  void setChosenReceiver(std::optional<std::string> uuid, const std::string& address);

  void playOnDevice(const std::shared_ptr<ChromecastDevice>& device, const std::string& url,
                    const std::string& title, std::shared_ptr<const CRVNPlaybackOptions> options);
  void pause();
  void play();
  void seekToPosition(double position);
  // Stops the media of the play request once the receiver has answered its
  // LOAD (a reconnection's, once it has brought the play back): its STOP goes
  // on the kept connection. Otherwise the session ends:
  // nothing more of its start is sent, what the receiver was asked to start
  // is stopped (ChromecastSession), and the next play request connects
  // anew; while the connection is lost, what the session started is stopped
  // once the receiver is reached again (ChromecastOwedStops).
  void stop();
  // As the program ends: waits (at most `limit` in all) until the sessions
  // that ended have sent their STOPs and closed; false when the limit came
  // first.
  bool finishEndedSessionsBeforeQuit(Duration limit);
  // The receivers still owed a STOP (ChromecastOwedStops), as the device lists named them.
  std::vector<ChromecastSession::ListedReceiver> receiversOwedAStop() const;
  // Ends the current session: what it started on the receiver is stopped
  // (once the receiver is reached again, when it cannot be now), and its
  // connection closes. A play lost and not yet brought back is told to have
  // stopped.
  void disconnect();
  void sendAppDetails(const std::string& appDetails);
  std::shared_ptr<const OCMediaStatus> status() const;
  // The session that play requests and stops act on; none between sessions.
  std::shared_ptr<ChromecastSession> currentSession() const;
  // Whether the current session is at that receiver (its service name and address).
  bool sessionIsAt(const OCDevice& record) const;
  // Whether that device is the TV: the current session's receiver (being
  // reconnected too), or the one the user chose, at its address.
  bool isTheTV(const ChromecastDevice& device) const;
  std::shared_ptr<OCDeviceManager> deviceManager() const;

  // The media URL and content type a play request loads (an HLS URL through
  // the local HLS wrapper unless native HLS is forced); none when the screen
  // stream or the wrapper has no server URL to go to. Blocks for the
  // wrapper's CORS probe when the URL carries its no-proxy marker. The
  // screen stream's URL carries `streamToken`.
  struct LoadTarget {
    std::string mediaURL;
    std::string contentType;
  };
  std::optional<LoadTarget> loadTargetFor(
      const std::string& url, const CRVNPlaybackOptions& options,
      const std::string& streamToken = CRVNStreamToken::screenToken()) const;

  void fetchDescription(DescriptionFetchQueue::Job job);
  // The receivers, which the scanner reports to.
  const std::shared_ptr<ChromecastReceivers>& receivers() const { return receivers_; }

  // A Cast device whose heartbeat lost its receiver (`newSilence`: the first
  // report of this silence). While the current session plays there, or is
  // being reconnected there, the device stays listed, and true is answered:
  // the heartbeat goes on and reports again. The first report closes the
  // session's connection, which counts as lost (told, and reconnected
  // within the reconnection's bounds). Otherwise that device alone leaves
  // the list.
  bool chromecastDeviceDidStopAnswering(const std::shared_ptr<ChromecastDevice>& device, bool newSilence);
  // A Cast device whose heartbeat is answered again after it was reported
  // silent: a loss told of its receiver is over.
  void chromecastDeviceAnswersAgain(const std::shared_ptr<ChromecastDevice>& device);
  // ChromecastSessionHost: reports of the current session; those of any
  // other session change nothing.
  void sessionDidConnect(ChromecastSession& session) override;
  void sessionDidLaunch(ChromecastSession& session) override;
  void sessionMediaStatusDidUpdate(ChromecastSession& session,
                                   std::shared_ptr<const OCMediaStatus> mediaStatus) override;
  void sessionConnectionDidFail(ChromecastSession& session) override;
  // The start (or reconnection) ends at once; the user hears of it when it was wanted.
  void sessionWasRefused(ChromecastSession& session, const std::string& what) override;
  // The count of reconnections starts again, and a loss that was told is over.
  void sessionPlaysAgain(ChromecastSession& session) override;
  // A session launched after this one at its receiver's address and port.
  bool sessionIsSuperseded(const ChromecastSession& session) override;

 private:
  ChromecastController();
  void observeNotifications();
  // Makes a new session of the device current and connects it; the session
  // it replaces ends.
  std::shared_ptr<ChromecastSession> connectToDevice(std::shared_ptr<OCDevice> device,
                                                     std::function<void()> completion, int32_t attempt,
                                                     ChromecastSession::Inherited inherited);
  bool isCurrent(const ChromecastSession& session) const;
  // Ends that session, and makes it no longer current. When its connection
  // is not up, what it launched is owed a STOP (ChromecastOwedStops) unless
  // `mayOweStop` is false (a session at the same receiver takes it over).
  void endSession(const std::shared_ptr<ChromecastSession>& session, const std::string& why,
                  bool mayOweStop = true);
  // What the session launched is stopped once its receiver is reached again,
  // unless a newer session launched there.
  void oweStopOf(const ChromecastSession& session);
  // kStopAnswerLimit after the media STOP of a user's stop: unanswered, the
  // session's connection counts as lost and the session ends.
  void watchStopAnswer(const std::shared_ptr<ChromecastSession>& session);
  void launchApplication(const std::shared_ptr<ChromecastSession>& session);
  // A screen stream's LOAD goes only with its request's stream token
  // (`streamToken`), while that is the mirroring's token still: otherwise the
  // start ends (endStartWithoutStream).
  void loadMedia(const std::string& url, std::shared_ptr<const CRVNPlaybackOptions> options,
                 const std::string& streamToken);
  void endStartWithoutStream(const std::shared_ptr<ChromecastSession>& session);
  void loadTarget(const std::shared_ptr<ChromecastSession>& session, const std::string& url,
                  const std::optional<LoadTarget>& target);
  // The local streaming server's URL; none while it has none.
  std::optional<std::string> serverURL() const;
  // Keeps the status; posts it when it is to be told.
  void updateStatus(std::shared_ptr<const OCMediaStatus> mediaStatus, bool tell);
  void playCheck(int32_t attempt);
  void schedulePlayCheck(int32_t attempt, Duration delay);
  // Tells the user that the session's receiver is lost, once a session (its
  // reconnections fail without a second word), and marks the loss as the
  // play request's.
  void handlePlaybackFailure(const std::shared_ptr<ChromecastSession>& session);
  // The failure alert about the session's receiver, named as the device lists
  // named it when the session was made.
  void postFailure(const ChromecastSession& session, const char* titleFormat, const char* message,
                   bool deviceLost);
  // Reconnects the failed session, unless it is no longer the current one:
  // a lost play once the description at its receiver's address names that
  // receiver (receiverChecked).
  void reconnect(const std::shared_ptr<ChromecastSession>& failed);
  // What the check `check` of a lost play's reconnection found at its
  // receiver's address: that receiver is connected to; anything else is a
  // failed try, and nothing is sent there.
  void receiverChecked(const std::shared_ptr<ChromecastSession>& failed, uint64_t check,
                       ChromecastDevice::ReceiverAt found);
  void reconnectLostPlay(const std::shared_ptr<ChromecastSession>& failed);
  // At the end of a lost play's last try's slot: its reconnection gives up,
  // unless something else ended it meanwhile.
  void giveUpReconnection(const std::shared_ptr<ChromecastSession>& failed);
  // kPlayCheckDelay after a reconnection began: one that has not brought the
  // media back ends, and the user is told.
  void reconnectionCheck(const std::shared_ptr<ChromecastSession>& session);
  // What the alert of a session's end depends on, read before it ends.
  struct Ending {
    bool wanted = false;
    bool played = false;
  };
  static Ending endingOf(const ChromecastSession& session);
  // The alert of a session that ends without its play back: not started,
  // the mirroring or the file stopped.
  void tellEnd(const ChromecastSession& session, const Ending& ending);
  // The alert of a start that its receiver did not bring to playing: the
  // receiver's loss when it no longer answers its heartbeat (it is listed
  // only for the session's sake, and leaves the lists once the session has
  // ended), that it did not start playing otherwise.
  void tellNotStarted(const ChromecastSession& session);
  // The listed receiver of the session has missed its heartbeat's probes
  // twice in a row, and not answered since.
  bool receiverIsGone(const ChromecastSession& session) const;
  // The receiver of that uuid, name and host answers (`how`, for the log):
  // each loss told of it is over (kPlaysAgainNotification).
  void receiverAnswers(const std::string& uuid, const std::string& name, const std::string& host,
                       const char* how);
  // A play request, a disconnect or a change of device ends a pending reconnection.
  void cancelReconnection();
  static void post(const char* name, Dict userInfo = {});
  std::shared_ptr<OCDefaultMediaReceiverController> receiverApp() const;

  // Set once, as the controller is made.
  std::shared_ptr<ChromecastReceivers> receivers_;
  const std::shared_ptr<ChromecastOwedStops> owedStops_ = ChromecastOwedStops::create();
  ChromecastAwayReceivers awayReceivers_;
  std::atomic<int32_t> playbackAttempt_{0};

  mutable std::mutex mutex_;  // every field below
  std::function<std::optional<std::string>()> serverURLSource_;
  std::string appID_;
  // A reconnection of the current session is pending.
  bool disconnectReceived_ = false;
  // This computer's network changed since the play request: its connection
  // may be cut off without a sign.
  bool networkChanged_ = false;
  Cancelable reconnection_;
  // Counts the checks of a lost receiver's address before its reconnection;
  // a check whose number is no longer this one has been overtaken.
  uint64_t receiverCheck_ = 0;
  int reconnectFailures_ = 0;  // of a start
  ChromecastReconnectionSchedule lossReconnection_;
  std::shared_ptr<ChromecastSession> session_;
  // Sessions that ended, until they have sent their STOPs and closed.
  std::vector<std::shared_ptr<ChromecastSession>> endedSessions_;
  // The serial number of the latest session launched at each receiver
  // address and port ("address:port").
  uint64_t sessionSerial_ = 0;
  std::map<std::string, uint64_t> latestLaunchAt_;
  std::shared_ptr<OCDevice> device_;
  // device_'s renderer device, as the device lists name it (the record holds
  // only the receiver's service name).
  using ListedReceiver = ChromecastSession::ListedReceiver;
  ListedReceiver listedReceiver_;
  std::shared_ptr<const OCMediaStatus> status_;
  std::string urlToPlay_;
};

}  // namespace crvn
