#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace crvn {

class MainViewController;

// A panel that recommends a companion application of the maker: a title, a
// QR code that leads the phone to the application's page, and a close button,
// shown in the popover's body.
class CrossSellPanel : public QWidget {
 public:
  CrossSellPanel(MainViewController& mainViewController, const char* objectName, const QString& title,
                 const QString& pageUrl);
  QLabel* titleField() const { return titleField_; }
  QLabel* qrCodeImageView() const { return qrCodeImageView_; }

 private:
  QLabel* titleField_;
  QLabel* qrCodeImageView_;
};

}  // namespace crvn
