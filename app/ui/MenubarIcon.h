#pragma once

#include <QIcon>

namespace crvn {

// The status item's image ("MenubarIcon"): a television with a cast wave,
// drawn at run time.
class MenubarIcon {
 public:
  static QIcon icon(bool active = false);
};

}  // namespace crvn
