#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace crvn {

// One program per user session: the first launch listens on a local socket in
// a folder that only the user can write into; a later launch finds it, asks
// the running program to reopen (show its popover) and ends before it starts
// anything once that program has answered. A program that quits answers no
// more: its socket file goes at once, and a launch then starts a program of
// its own. Only a program of the same user is handed over to.
class SingleInstance {
 public:
  static constexpr const char* kClassName = "SingleInstance";

  // The socket for this user: "<folder>/corvanetv-<uid>.socket" in its
  // InstanceSocketFolder; empty when there is none. `note` (when given) tells
  // why a folder was passed over, or is left empty.
  static QString socketPath(std::string* note = nullptr);

  // True when another launch of this user runs and has been told to reopen;
  // false when none runs, the one that runs quits (its socket is gone then),
  // or the socket's program is another user's. `whyNot` (when given) tells
  // why a program found there was not handed over to, or is left empty.
  static bool handOverToRunningInstance(const QString& path = socketPath(), std::string* whyNot = nullptr);

  // Listens for later launches; each one calls reopen on the GUI thread.
  // False when the socket cannot be made (the program then runs unguarded).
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

 private:
  std::unique_ptr<QLocalServer> server_;
  std::atomic<bool> refusing_{false};
  // The socket file this program listens on, as it was made: a program that
  // listens there since has put a file of its own at the path.
  std::string path_;
  std::atomic<uint64_t> device_{0};
  std::atomic<uint64_t> inode_{0};
};

}  // namespace crvn
