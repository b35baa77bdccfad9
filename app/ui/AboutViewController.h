#pragma once

#include <QWidget>

class QLabel;

namespace crvn {

class MainViewController;

// The About panel: the application's name, version and rights notice, shown in
// the popover's body; one per process, made at its first showing.
class AboutViewController final : public QWidget {
 public:
  // The panel, made on first use.
  static AboutViewController* view(MainViewController& mainViewController);
  // Puts "name, version" on the clipboard.
  void copyInfo();
  static QString rightsNotice();

 private:
  explicit AboutViewController(MainViewController& mainViewController);
  QLabel* appNameField_;
  QLabel* appVersionField_;
};

}  // namespace crvn
