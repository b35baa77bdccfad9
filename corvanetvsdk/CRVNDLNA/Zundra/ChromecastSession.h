#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCDefaultMediaReceiverController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDevice.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManager.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

class ChromecastSession;

// What a session tells its owner, on the connection's work queue, and only
// until the session ends: from then on nothing of it reaches the owner.
class ChromecastSessionHost {
 public:
  virtual ~ChromecastSessionHost() = default;
  virtual void sessionDidConnect(ChromecastSession& session) = 0;
  virtual void sessionDidLaunch(ChromecastSession& session) = 0;
  virtual void sessionMediaStatusDidUpdate(ChromecastSession& session,
                                           std::shared_ptr<const OCMediaStatus> mediaStatus) = 0;
  // The connection failed or the receiver closed it.
  virtual void sessionConnectionDidFail(ChromecastSession& session) = 0;
  // The receiver refused the session's LAUNCH or its play request's media (a
  // refusal of its LOAD, or a status of its media IDLE for an ERROR); `what`
  // goes to the log.
  virtual void sessionWasRefused(ChromecastSession& session, const std::string& what) = 0;
  // A reconnection's media runs again: the first status of it that says
  // playing, buffering or paused, reported once.
  virtual void sessionPlaysAgain(ChromecastSession& session) = 0;
  // Whether a session begun after this one has been started at the same
  // receiver; that one owns what runs there now.
  virtual bool sessionIsSuperseded(const ChromecastSession& session) = 0;
};

// One Cast session: one connection to a receiver, from its CONNECT to its
// close, and everything it asked of the receiver and was answered: the
// LAUNCH and the application session it gave, the LOAD and its answer, the
// statuses, whether the user still wants the play, and which play request
// it serves. Its connection and its receiver channel report here, so their
// answers are recorded whatever the order of an answer and a stop.
//
// An ended session sends nothing of its start any more. What it started on
// the receiver it stops, once it knows what that is: an application STOP
// names the session id that its own LAUNCH answer gave, a media STOP its
// own LOAD's media session; a LAUNCH still unanswered is waited for
// (bounded), and a session that never learned its application's session id
// stops nothing but its own media. A session superseded at its receiver by
// a newer one stops nothing at all. Then it closes its connection.
class ChromecastSession : public OCDeviceManagerDelegate,
                          public OCDefaultMediaReceiverControllerDelegate,
                          public std::enable_shared_from_this<ChromecastSession> {
 public:
  static constexpr const char* kClassName = "ChromecastSession";
  // How long an ended session waits for the answer to its LAUNCH (or, from
  // a receiver that names no application session, to its LOAD).
  static constexpr Duration kAnswerLimit = std::chrono::seconds(10);

  // The receiver as the device lists named it when the session was made:
  // what the session's alerts name, whatever is asked of the controller since.
  struct ListedReceiver {
    std::string friendlyName;
    std::string uuid;
    std::string host;
  };

  // What a session of a reconnection takes over from the session whose
  // connection failed.
  struct Inherited {
    bool played = false;
    std::shared_ptr<const OCMediaStatus> status;
    bool lossReported = false;
    // The application session the failed one launched or joined.
    std::optional<std::string> applicationSessionId;
  };

  static std::shared_ptr<ChromecastSession> create(std::shared_ptr<OCDevice> device, uint64_t serial,
                                                   std::weak_ptr<ChromecastSessionHost> host,
                                                   std::string appID, int32_t attempt,
                                                   std::function<void()> completion, Inherited inherited,
                                                   ListedReceiver listed);
  ~ChromecastSession() override;

  void connect();
  const std::shared_ptr<OCDevice>& device() const { return device_; }
  const ListedReceiver& listedReceiver() const { return listed_; }
  uint64_t serial() const { return serial_; }
  // A reconnection's session, while it serves the play that was lost: the
  // media of that play was loaded already.
  bool isReconnection() const;
  std::shared_ptr<OCDeviceManager> manager() const { return manager_; }
  std::shared_ptr<OCDefaultMediaReceiverController> receiver() const;
  bool connected() const;

  // The play request the session serves now; a new request on the kept
  // connection makes it that request's, and wanted again: what the session
  // knew of the earlier request's media (its LOAD, its answer, its status)
  // no longer counts, nor does a reconnection's: the new request is a start,
  // whose media `load` loads.
  int32_t attempt() const;
  void serve(int32_t attempt, std::function<void()> load);
  // Whether the user still wants the play: false after the user's stop, a
  // disconnect or the end of the session. Only a wanted session is
  // reconnected.
  bool wanted() const;
  void unwant();
  // The receiver answered the LOAD of the play request this session serves
  // (or of the session it reconnects): a stop is the media's STOP.
  bool played() const;
  bool launched() const;
  // The application session that its LAUNCH (or the failed session's) gave.
  std::optional<std::string> applicationSessionId() const;
  // Sends the media's STOP (on the kept connection) once the receiver
  // application is up, and asks for the media's status first on a
  // reconnection. False when nothing was sent.
  bool stopMedia();
  // The media STOP was sent and no status of stopped media has come since.
  bool stopUnanswered() const;
  // The receiver went silent with the connection still open: the connection
  // is given up (OCDeviceManager::giveUp), and counts as lost.
  void loseConnection();
  // A reconnection whose media the receiver reported playing, buffering or
  // paused: the play runs again.
  bool restored() const;
  // The last media status of this session's play request.
  std::shared_ptr<const OCMediaStatus> status() const;
  // The play request's media has run: a status of it said playing or paused
  // (not while the request's LOAD is unanswered, and of the media session its
  // answer named; a status of other media, an earlier request's reported
  // unasked, is not this request's start), or said that the media the LOAD
  // started has played to its end (IDLE for FINISHED), which ends the play
  // as the user's stop would, without a word to the receiver.
  bool mediaRan() const;
  // The loss of the receiver was told, and the play has not run again since.
  bool lossReported() const;
  void setLossReported(bool reported);
  // The loss told is of the play request this session serves now (not of an
  // earlier one on the kept connection).
  bool requestLost() const;
  // The play request is still a start: the receiver has not answered its
  // LOAD, and it is neither a reconnection's nor lost. A start whose
  // connection fails is tried again, not told as a loss.
  bool isStart() const;
  // When the receiver took this session's connection (the dispatch clock's time).
  std::optional<TimePoint> connectedAt() const;
  Inherited inheritance() const;
  // The work to do once the receiver application is up: the LOAD of a play
  // request, or the status request of a reconnection.
  std::function<void()> completion() const;
  // The LOAD of the play request the session serves (none for a
  // reconnection's), for a new try of its start.
  std::function<void()> load() const;

  // How far the start has come, for the log: "the LAUNCH is unanswered" ...
  std::string startProgress() const;

  // Steps of the start, on the main queue: false when nothing was sent.
  bool launchApplication();
  // The LOAD of the play request's media; false when it was not sent (the
  // media channel has no status yet).
  bool load(const std::string& mediaURL, const std::string& contentType);

  // Ends the session: nothing more of it reaches the host, and what it
  // started is stopped as said above. `why` goes to the log.
  void end(const std::string& why);
  // The STOPs are queued and the connection is closing (or was lost).
  bool isFinished() const;
  // As the program ends: waits (real time, at most `limit`) until it is
  // finished and the connection has written what was queued and closed.
  bool finishBeforeQuit(Duration limit);

  // OCDeviceManagerDelegate
  void deviceManagerDidConnect(OCDeviceManager& manager) override;
  void deviceManagerDidFailToConnectWithError(OCDeviceManager& manager,
                                              const std::optional<OCError>& error) override;
  // OCDefaultMediaReceiverControllerDelegate
  void mediaReceiverControllerStatusDidUpdate(OCDefaultMediaReceiverController&,
                                              const OCMediaReceiverStatus&) override {}
  void applicationFailedToLaunchWithError(const std::optional<Value>& reason) override;
  void applicationDidLaunchSuccessfully() override;
  // Only the answers to this play request's LOAD count, by its request id.
  void mediaDidLoadSuccessfully(int64_t mediaSessionID, int64_t requestId) override;
  void mediaDidFailToLoad(int64_t requestId, const OCError& error) override;
  void mediaReceiverControllerMediaStatusDidUpdate(OCDefaultMediaReceiverController& controller,
                                                   std::shared_ptr<const OCMediaStatus> mediaStatus) override;

 private:
  ChromecastSession(std::shared_ptr<OCDevice> device, uint64_t serial,
                    std::weak_ptr<ChromecastSessionHost> host, std::string appID, int32_t attempt,
                    std::function<void()> completion, Inherited inherited, ListedReceiver listed);
  std::shared_ptr<ChromecastSessionHost> reportingHost() const;
  // Whether an answer that tells what to stop is still to come (lock held).
  bool awaitsAnswerLocked() const;
  // Once an ended session's answers are in: the STOPs, then the close. On the work queue.
  void finishIfAnswered();
  void finish();
  void markFinished();
  bool connectionLostNow() const;
  // Whether a media status tells that the receiver could not play the play
  // request's media (lock held).
  bool isRefusalLocked(const OCMediaStatus& status) const;
  // Whether a status may be of the play request's media: not while its LOAD
  // is unanswered, and of the media session its answer named (lock held).
  bool isOfRequestLocked(const OCMediaStatus& status) const;
  // Whether a media status tells that the media that the play request's
  // LOAD started has played to its end (lock held).
  bool isEndLocked(const OCMediaStatus& status) const;

  const std::shared_ptr<OCDevice> device_;
  const uint64_t serial_;
  const std::weak_ptr<ChromecastSessionHost> host_;
  const std::string appID_;
  const ListedReceiver listed_;
  std::shared_ptr<OCDeviceManager> manager_;

  mutable std::mutex mutex_;  // every field below
  std::shared_ptr<OCDefaultMediaReceiverController> receiver_;
  std::function<void()> completion_;
  std::function<void()> load_;
  int32_t attempt_;
  bool reconnection_;
  bool wanted_;
  bool played_;
  bool lossReported_;
  int32_t lostAttempt_;  // the play request of the loss told
  bool restored_ = false;
  bool mediaRan_ = false;
  std::optional<TimePoint> connectedAt_;
  bool stopUnanswered_ = false;
  std::shared_ptr<const OCMediaStatus> status_;
  bool launchSent_ = false;
  bool launchAnswered_ = false;  // launched, or LAUNCH_ERROR
  bool launched_ = false;
  std::optional<std::string> applicationSessionId_;
  bool loadSent_ = false;
  int64_t loadRequestId_ = 0;  // the request id of the play request's LOAD
  bool loadAnswered_ = false;  // answered by a status or a refusal
  bool mediaLoaded_ = false;
  std::optional<int64_t> mediaSessionId_;         // what the LOAD's answer named
  std::optional<int64_t> earlierMediaSessionId_;  // an earlier request's, on this connection
  bool connectionLost_ = false;
  bool ended_ = false;
  bool finishing_ = false;
  bool finished_ = false;
  Cancelable answerLimit_;
  std::condition_variable finishedChanged_;
};

}  // namespace crvn
