#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace crvn {

class MainViewController;

// A panel that recommends a companion application of the maker: a title and
// a close button, shown in the popover's body.
class CrossSellPanel : public QWidget {
 public:
  CrossSellPanel(MainViewController& mainViewController, const char* objectName, const QString& title);
  QLabel* titleField() const { return titleField_; }

 private:
  QLabel* titleField_;
};

}  // namespace crvn
