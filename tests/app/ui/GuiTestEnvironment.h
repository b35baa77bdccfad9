#pragma once

#include <functional>

class QApplication;

namespace crvn::test {

class Xvfb;

// One virtual X server and one QApplication on it for the whole test
// process, made on first use; the application goes before the server at exit.
QApplication& guiApplication();
Xvfb& testDisplay();

// Runs the GUI event loop until the condition holds; false when it still does
// not after a generous bound (a guard against hanging, not a timing check).
bool processEventsUntil(const std::function<bool()>& condition);

}  // namespace crvn::test
