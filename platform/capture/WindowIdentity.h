#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/capture/WindowList.h"

namespace crvn {

class XConnection;

// The window the user picked, told apart from any later window that takes its
// number: the X server gives a new client's window the number of a closed
// one, so the number alone names no window for long. The window is watched
// from the pick on; once the server has destroyed it, no window of that
// number is the picked one. Any thread.
class WindowIdentity {
 public:
  // Watches the window as the list showed it. A window that is gone already,
  // or whose class or process differ from the list's (another one took the
  // number in between), is never the picked one.
  static std::shared_ptr<WindowIdentity> watch(const WindowInfo& picked);
  ~WindowIdentity();
  WindowIdentity(const WindowIdentity&) = delete;
  WindowIdentity& operator=(const WindowIdentity&) = delete;

  int64_t windowNumber() const { return windowNumber_; }
  // True while the window of this number is still the one picked: the server
  // has not destroyed it (it may be minimised). Takes a round trip to the
  // server, so a window imaged before the call is covered by the answer.
  bool isPickedWindow();

 private:
  WindowIdentity(int64_t windowNumber, std::unique_ptr<XConnection> connection);
  // Reads the notices that came from the server: a destruction ends the identity.
  void readEvents();

  const int64_t windowNumber_;
  std::mutex lock_;
  std::unique_ptr<XConnection> connection_;  // none once the window is known gone
};

}  // namespace crvn
