#include "app/ui/PopUpButton.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QWheelEvent>

namespace crvn {

void PopUpButton::wheelEvent(QWheelEvent* event) { event->ignore(); }

void PopUpButton::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      showPopup();
      event->accept();
      return;
    default:
      break;
  }
  // A typed letter would pick the first entry that starts with it: here it
  // only finds that entry in the opened list.
  const QString text = event->text();
  if (!text.isEmpty() && text.at(0).isPrint() && text.at(0) != QLatin1Char(' ')) {
    showPopup();
    view()->keyboardSearch(text);
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}

}  // namespace crvn
