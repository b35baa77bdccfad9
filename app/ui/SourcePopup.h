#pragma once

#include <functional>

#include "app/ui/PopUpButton.h"

namespace crvn {

// A pop-up button that tells its owner just before its menu opens, so that the
// menu is built from what exists at that moment.
class SourcePopup final : public PopUpButton {
 public:
  explicit SourcePopup(QWidget* parent) : PopUpButton(parent) {}
  void setMenuWillOpen(std::function<void()> handler) { menuWillOpen_ = std::move(handler); }
  void showPopup() override;

 private:
  std::function<void()> menuWillOpen_;
};

}  // namespace crvn
