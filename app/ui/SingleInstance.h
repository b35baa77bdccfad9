#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QLocalServer;

namespace crvn {

// One program per user session: the first launch listens on a local socket in
// the user's runtime folder; a later launch finds it, asks the running
// program to reopen (show its popover) and ends before it starts anything
// once that program has answered. A program that quits answers no more: a
// launch then starts a program of its own.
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
  // The program quits: a later launch is not answered from now on. Any
  // thread; the next launch that comes closes the socket (GUI thread).
  void refuseHandOvers();
  // Listens no more; the socket file goes. GUI thread.
  void close();
  SingleInstance();
  ~SingleInstance();

 private:
  std::unique_ptr<QLocalServer> server_;
  std::atomic<bool> refusing_{false};
};

}  // namespace crvn
