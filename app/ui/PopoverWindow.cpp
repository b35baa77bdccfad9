#include "app/ui/PopoverWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace crvn {

PopoverWindow::PopoverWindow(const QString& applicationName, bool asPopup)
    : QWidget(nullptr, asPopup ? Qt::Popup | Qt::FramelessWindowHint : Qt::Window), asPopup_(asPopup) {
  setWindowTitle(applicationName);
  // A minimised window is read by its icon text, which is empty: the name
  // holds in every state (the popover goes to the task bar while it mirrors).
  setAccessibleName(applicationName);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void PopoverWindow::setContent(QWidget* content) {
  content->setParent(this);
  layout()->addWidget(content);
}

void PopoverWindow::closeEvent(QCloseEvent* event) {
  if (mayClose_ && !mayClose_()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace crvn
