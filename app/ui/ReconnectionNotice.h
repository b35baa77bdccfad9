#pragma once

#include <QFrame>
#include <QString>
#include <optional>

class QLabel;

namespace crvn {

// Says, above the popover's body, that the device layer is connecting again
// to the TV it lost during a play, and what the user may do meanwhile. Unlike
// an alert it covers nothing: the tabs, and their Stop, stay at hand under it.
// Hidden while there is nothing to say. Assistive technologies read it as a
// status whose description is its title, told when it changes. Main queue.
class ReconnectionNotice final : public QFrame {
 public:
  // %1: the TV. The title is also the status line's text meanwhile.
  static constexpr const char* kTitle = "Reconnecting to %1…";
  static constexpr const char* kMirroringText =
      "The connection to the TV was lost, and CorvaneTV is connecting to it again. The mirroring goes on by "
      "itself once the TV answers; if it does not answer, the mirroring stops and this window says so. Check "
      "that the TV is switched on, or press Stop Mirroring to end the mirroring now.";
  static constexpr const char* kFileText =
      "The connection to the TV was lost, and CorvaneTV is connecting to it again. The file goes on playing "
      "once the TV answers; if it does not answer, the file stops and this window says so. Check that the TV "
      "is switched on, or press Stop to end the playback now.";

  explicit ReconnectionNotice(QWidget* parent);

  // The play on that TV (its name as the lists show it; empty when not known)
  // waits for the TV to answer again: a file's, or a mirroring's.
  void tell(const QString& tvName, bool file);
  void clear();
  bool isTold() const { return statusLine_.has_value(); }
  // The status line's text while told: what runs is not playing meanwhile.
  std::optional<QString> statusLine() const { return statusLine_; }

  QLabel* titleField() const { return titleField_; }
  QLabel* textField() const { return textField_; }

 private:
  QLabel* titleField_ = nullptr;
  QLabel* textField_ = nullptr;
  std::optional<QString> statusLine_;
};

}  // namespace crvn
