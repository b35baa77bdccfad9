#include "app/ui/SourcePopup.h"

namespace crvn {

void SourcePopup::showPopup() {
  if (menuWillOpen_) menuWillOpen_();
  PopUpButton::showPopup();
}

}  // namespace crvn
