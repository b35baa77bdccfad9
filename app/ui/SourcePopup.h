#pragma once

#include <QComboBox>
#include <functional>

namespace crvn {

// A pop-up button that tells its owner just before its menu opens, so that the
// menu is built from what exists at that moment.
class SourcePopup final : public QComboBox {
 public:
  explicit SourcePopup(QWidget* parent) : QComboBox(parent) {}
  void setMenuWillOpen(std::function<void()> handler) { menuWillOpen_ = std::move(handler); }
  void showPopup() override;

 private:
  std::function<void()> menuWillOpen_;
};

}  // namespace crvn
