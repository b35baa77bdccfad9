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
// the user's runtime folder; a later launch finds it, asks the running
// program to reopen (show its popover) and ends before it starts anything
// once that program has answered. A program that quits answers no more: its
// socket file goes at once, and a launch then starts a program of its own.
class SingleInstance {
 public:
  static constexpr const char* kClassName = "SingleInstance";

  // The socket for this user: "<runtime folder>/corvanetv-<uid>.socket".
  static QString socketPath();

  // True when another launch runs and has been told to reopen; false when
  // none runs or the one that runs quits (its socket is gone then).
  static bool handOverToRunningInstance(const QString& path = socketPath());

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
