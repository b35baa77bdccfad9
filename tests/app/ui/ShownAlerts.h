// Records every alert the popover shows, so that a test can wait for a later
// alert and then know that no other came before it.
#pragma once

#include <QChildEvent>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <string>

#include "app/ui/EmbeddedAlert.h"
#include "app/ui/MainViewController.h"
#include "app/ui/PopoverWindow.h"

namespace crvn::test {

// The title of every alert put into the popover's body, in order.
class ShownAlerts final : public QObject {
 public:
  explicit ShownAlerts(MainViewController& controller)
      : body_(controller.popover().findChild<QWidget*>(QStringLiteral("currentSubviewContainer"))) {
    if (body_) body_->installEventFilter(this);
  }
  ~ShownAlerts() override {
    if (body_) body_->removeEventFilter(this);
  }
  ShownAlerts(const ShownAlerts&) = delete;
  ShownAlerts& operator=(const ShownAlerts&) = delete;

  bool watching() const { return body_ != nullptr; }
  const QStringList& titles() const { return titles_; }
  // The titles in one line, for a failure's message.
  std::string text() const { return titles_.join(QStringLiteral(" | ")).toStdString(); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) {
      if (auto* alert = dynamic_cast<EmbeddedAlert*>(static_cast<QChildEvent*>(event)->child())) {
        auto* title = alert->findChild<QLabel*>(QStringLiteral("alertMessage"));
        titles_ << (title ? title->text() : QString());
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> body_;
  QStringList titles_;
};

}  // namespace crvn::test
