#include "app/ui/StartStopButton.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace crvn {

namespace {

// The button as assistive technologies press it: Qt's own press is an
// animated click, whose click comes a tenth of a second later (much later on
// a busy main thread), while the window still reads as before the press.
class StartStopButtonAccessible final : public QAccessibleWidget {
 public:
  explicit StartStopButtonAccessible(StartStopButton* button)
      : QAccessibleWidget(button, QAccessible::PushButton) {}

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && widget()->isEnabled()) static_cast<StartStopButton*>(widget())->click();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* accessibleStartStopButton(const QString& className, QObject* object) {
  if (className != QLatin1String(StartStopButton::staticMetaObject.className())) return nullptr;
  auto* button = qobject_cast<StartStopButton*>(object);
  return button ? new StartStopButtonAccessible(button) : nullptr;
}

}  // namespace

StartStopButton::StartStopButton(QWidget* parent) : QPushButton(parent) {
  static const bool installed = (QAccessible::installFactory(accessibleStartStopButton), true);
  (void)installed;
  showFace(Face::start);
  connect(this, &QPushButton::pressed, this, [this] {
    if (secondPressOfDoubleClick_) return;
    pressedFace_ = isHidden() ? std::nullopt : std::optional<Face>(face_);
  });
  connect(this, &QPushButton::clicked, this, [this] {
    if (pressedFace_ && action_) action_(*pressedFace_);
  });
}

void StartStopButton::showFace(Face face) {
  face_ = face;
  const QString shown =
      face == Face::start ? QStringLiteral("Start Mirroring") : QStringLiteral("Stop Mirroring");
  if (text() != shown) setText(shown);
  if (accessibleName() != shown) setAccessibleName(shown);
}

void StartStopButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click comes as this event, handled as a press.
  secondPressOfDoubleClick_ = true;
  QPushButton::mouseDoubleClickEvent(event);
  secondPressOfDoubleClick_ = false;
}

}  // namespace crvn
