#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace crvn {

// An alert shown inside the popover's body instead of a separate window: an
// icon by style, a message, an informative text, an optional PIN field and an
// optional "do not show again" box, and its buttons. A button reports
// kFirstButtonResponse plus its position. Texts are shown as plain text.
// Assistive technologies read it as an alert, named by its message, and are
// told when it shows.
class EmbeddedAlert final : public QWidget {
 public:
  enum class Style : unsigned { warning = 0, informational = 1, critical = 2 };
  static constexpr int kFirstButtonResponse = 1000;
  // Reported to the completion of an alert that a newer alert replaced.
  static constexpr int kReplacedResponse = -1000;

  EmbeddedAlert(const QString& message, const QString& informativeText, Style style, QStringList buttonTitles,
                bool withPinField, bool withSuppressionBox);

  // Called with the response of the pressed button.
  void setButtonHandler(std::function<void(int response)> handler) { handler_ = std::move(handler); }
  QPushButton* button(int index) const;
  int buttonCount() const { return static_cast<int>(buttons_.size()); }
  // The masked PIN field of a PIN alert, else null.
  QLineEdit* pinField() const { return pinField_; }
  QCheckBox* suppressionBox() const { return suppressionBox_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<QPushButton*> buttons_;
  QLineEdit* pinField_ = nullptr;
  QCheckBox* suppressionBox_ = nullptr;
  std::function<void(int)> handler_;
};

}  // namespace crvn
