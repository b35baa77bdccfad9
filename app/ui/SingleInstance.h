#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;

namespace crvn {

// One program per user session: the first launch listens on a local socket in
// a folder that only the user can write into; a later launch finds it, in
// whichever such folder it listens, asks the running program to reopen (show
// its popover) and ends before it starts anything once that program has
// answered. A program that quits answers no more: its socket file goes at
// once, and a launch then starts a program of its own. Only a program of the
// same user is handed over to.
class SingleInstance {
 public:
  static constexpr const char* kClassName = "SingleInstance";

  // The socket for this user: "<folder>/corvanetv-<uid>.socket" in its
  // InstanceSocketFolder; empty when there is none. `note` (when given) tells
  // why a folder was passed over, or is left empty.
  static QString socketPath(std::string* note = nullptr);

  // The socket's name in every folder where a program of this user may
  // listen (InstanceSocketFolder::foldersInUse), whichever of them this
  // launch would take.
  static std::vector<QString> socketPathsInUse();

  // True when another launch of this user runs and has been told to reopen;
  // false when none runs, the one that runs quits (its socket is gone then),
  // or the socket's program is another user's. `whyNot` (when given) tells
  // why a program found there was not handed over to, or is left empty.
  static bool handOverToRunningInstance(const QString& path = socketPath(), std::string* whyNot = nullptr);
  // The same at each path in turn, until a program has been told to reopen.
  static bool handOverToAnyRunningInstance(const std::vector<QString>& paths = socketPathsInUse(),
                                           std::string* whyNot = nullptr);

  // Launches of this user take turns from here until they listen or end, so
  // that of launches at the same moment one runs and the others find it. The
  // turn is a lock on a file in the user's cache folder, which no other user
  // can take (else in the socket's folder). False when the wait ran out
  // (kTurnLimit) or no folder could hold the lock: `whyNot` tells which. The
  // turn ends with listen() or with this object.
  bool waitForTurn(std::string* whyNot = nullptr);

  // Listens for later launches; each one calls reopen on the GUI thread.
  // False when the socket cannot be made (the program then runs unguarded).
  // Ends this launch's turn.
  bool listen(std::function<void()> reopen, const QString& path = socketPath());
  // The program quits: a later launch is not answered from now on, and
  // finds no socket file (while the file is still this program's). Any
  // thread, whatever the GUI thread is doing.
  void refuseHandOvers();
  // Listens no more; the socket file goes (while it is still this program's).
  // GUI thread.
  void close();
  SingleInstance();
  ~SingleInstance();

  static constexpr const char* kTurnFileName = "launch.lock";
  // Longer than a launch takes to hand over to a program that is slow to answer.
  static constexpr std::chrono::seconds kTurnLimit{15};

 private:
  void endTurn();

  int turn_ = -1;
  std::unique_ptr<QLocalServer> server_;
  std::atomic<bool> refusing_{false};
  // The socket file this program listens on, as it was made: a program that
  // listens there since has put a file of its own at the path.
  std::string path_;
  std::atomic<uint64_t> device_{0};
  std::atomic<uint64_t> inode_{0};
};

}  // namespace crvn
