#pragma once

#include <functional>

namespace crvn {

// The end of the X session. When the X server goes away, Qt's X11 platform
// warns and ends the process at once with exit(1), whose teardown of static
// objects under the program's running threads crashes. The watch hears that
// warning first (it is Qt's message handler), sees Qt's connection to the X
// server broken, and runs the program's own end instead, on the GUI thread;
// that end does not return to Qt.
class DisplayConnectionWatch {
 public:
  // On the GUI thread, once the QApplication exists; nothing is watched on a
  // platform other than X11.
  static void install(std::function<void()> endProgram);
  // The program's own end has begun (Qt's loop has returned): the watch lets
  // go of the end it was given, whose objects are about to go, and of Qt's
  // messages. On the GUI thread.
  static void disarm();
};

}  // namespace crvn
