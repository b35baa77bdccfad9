#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastSession.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDevice.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManager.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManagerDelegate.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

// What Cast sessions started on receivers that they lost before they could
// stop it: each application session is stopped once its receiver takes a
// connection again. The receiver is followed by its uuid: a try goes to the
// address where the session ran, then to each address where a receiver of
// that uuid is listed now, and connects to the first of them whose
// description names that uuid (a receiver without a uuid is known by its
// address and port alone). There it asks the receiver's status
// (GET_STATUS) and sends a STOP naming that application session only when
// the receiver still runs it: nothing is launched, and no other sender's
// session is stopped. Any host can repeat a receiver's uuid: while a record
// of that uuid is still left where the session ran (listed there, or missed
// there while still announced: the RecordKeeper's), a receiver elsewhere is
// a copy beside the TV, and only the address where the session ran, or a
// receiver that runs the session, settles the debt. Once no record is left
// there, a receiver of that uuid elsewhere is the TV moved (renumbered): one
// reached again that runs it no longer (it restarted) owes nothing more.
// Tries come at once, then kFirstRetryDelay later, each wait twice the one
// before, up to kMaxRetryDelay, while the program runs, and at once when a
// receiver of that uuid is listed; the log tells the first failed try and
// the end of the series. The user is told kNoticeDelay after the play
// ended when the receiver has not been reached by then ("%s may still be
// playing"); once the receiver has been reached again, or a new play runs
// there, the reached-again notification comes, never before that notice.
// Timed steps run on the main queue, answers on the connection's.
class ChromecastOwedStops : public OCDeviceManagerDelegate,
                            public std::enable_shared_from_this<ChromecastOwedStops> {
 public:
  static constexpr const char* kClassName = "ChromecastOwedStops";
  static constexpr Duration kFirstRetryDelay = std::chrono::seconds(5);
  static constexpr Duration kMaxRetryDelay = std::chrono::minutes(5);
  static constexpr Duration kNoticeDelay = std::chrono::seconds(30);
  // How long a connected try waits for the receiver's status.
  static constexpr Duration kAnswerLimit = std::chrono::seconds(10);

  // The receiver as the device lists named it, for the user's words.
  using Receiver = ChromecastSession::ListedReceiver;
  // The records of the receivers listed under that uuid now, described at
  // their addresses; none while none is.
  using Locator = std::function<std::vector<std::shared_ptr<OCDevice>>(const std::string& uuid)>;
  // The addresses a try checks, at most.
  static constexpr size_t kMaxPlacesATry = 4;

  // A record of the receiver of that uuid is left at the place (address and
  // port) of that record: listed there, or missed there while still announced.
  using RecordKeeper = std::function<bool(const std::string& uuid, const OCDevice& place)>;

  static std::shared_ptr<ChromecastOwedStops> create();
  void setLocator(Locator locator);
  void setRecordKeeper(RecordKeeper keeper);

  // Owes the STOP of that application session at the receiver, and tries at once.
  void owe(std::shared_ptr<OCDevice> record, std::string applicationSessionId, Receiver receiver);
  // A new play's LAUNCH was answered by that receiver at that record's
  // address and port: it owns what runs there, and what was owed to it
  // there (or, once no record of it is left where its session ran, what was
  // owed to it elsewhere) is no longer stopped, and the words about it go
  // (the reached-again notification). A debt is the receiver's by its uuid,
  // or by its name when it has none: another receiver at the TV's former
  // address, and a copy beside the TV, forgive nothing of the TV's.
  void forgive(const OCDevice& record, const Receiver& receiver);
  // A receiver of that uuid was listed: its owed STOPs are tried at once.
  void receiverListed(const std::string& uuid);
  // The receivers whose STOPs are still owed, one each.
  std::vector<Receiver> owedReceivers() const;

  // OCDeviceManagerDelegate, on the connection's work queue.
  void deviceManagerDidConnect(OCDeviceManager& manager) override;
  void deviceManagerDidFailToConnectWithError(OCDeviceManager& manager,
                                              const std::optional<OCError>& error) override;

 private:
  ChromecastOwedStops() = default;
  struct Debt {
    // Where the application session ran.
    std::shared_ptr<OCDevice> record;
    std::string applicationSessionId;
    Receiver receiver;
    // A try is under way: its description check, or its connection.
    bool trying = false;
    // A receiver of its uuid was listed while a try was under way: the next
    // one follows at once if this one fails.
    bool listedDuringTry = false;
    // The try under way found a record of the receiver still left where
    // the session ran: a copy elsewhere settles nothing.
    bool placeKept = false;
    // The connection of the try under way, if any.
    std::shared_ptr<OCDeviceManager> manager;
    int tries = 0;
    Duration nextDelay = kFirstRetryDelay;
    Cancelable retry;
    Cancelable notice;
    Cancelable answerLimit;
  };
  void attempt(uint64_t id);
  // The records listed under that uuid now (the locator's), none without one.
  std::vector<std::shared_ptr<OCDevice>> listedUnder(const std::string& uuid) const;
  // A record of that uuid is left where the session ran (the keeper's).
  bool keepsRecordAt(const std::string& uuid, const OCDevice& ranAt) const;
  // Checks the description at places[index] and on: the try connects to the
  // first that names the receiver's uuid; none does: it fails (`why`).
  void checkPlaces(uint64_t id, std::string uuid, std::vector<std::shared_ptr<OCDevice>> places, size_t index,
                   std::string why);
  void connectTry(uint64_t id, const std::shared_ptr<OCDevice>& record);
  // The try failed (lock held): its connection is given up, and another try follows later.
  void retryLaterLocked(uint64_t id, Debt& debt, const std::string& why);
  // The receiver answered that try's connection with the application
  // sessions it runs; the answer of a try given up goes nowhere.
  void settle(uint64_t id, const OCDeviceManager& answering, const std::vector<std::string>& running);
  void tellNotStopped(uint64_t id);
  // The debt whose try runs on that connection (lock held); 0 when none.
  uint64_t debtOfLocked(const OCDeviceManager& manager) const;
  static void close(const std::shared_ptr<OCDeviceManager>& manager);

  // Taken around a notice of a debt and around its settlement: the notice
  // never follows the reached-again notification.
  std::mutex tellMutex_;
  mutable std::mutex mutex_;  // every field below
  Locator locator_;
  RecordKeeper keeper_;
  uint64_t serial_ = 0;
  std::map<uint64_t, Debt> debts_;
};

}  // namespace crvn
