#pragma once

#include <QWidget>

namespace crvn {

// The window shown shortly after launch ("LaunchWindow"): titled with the
// application name, it tells the user that the program runs in the system
// tray. It stays above other windows.
class LaunchWindow final : public QWidget {
 public:
  explicit LaunchWindow(const QString& applicationName);
};

}  // namespace crvn
