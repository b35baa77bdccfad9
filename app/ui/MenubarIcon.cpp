#include "app/ui/MenubarIcon.h"

#include <QPainter>
#include <QPixmap>

namespace crvn {

QIcon MenubarIcon::icon(bool active) {
  QIcon icon;
  for (const int size : {16, 22, 32, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 16.0;
    // The active image ("MenubarIcon-Active") is drawn in the highlight colour.
    const QColor colour = active ? QColor(30, 120, 230) : QColor(40, 40, 40);
    QPen pen(colour, 1.5 * unit);
    painter.setPen(pen);
    // The screen and its stand.
    painter.drawRoundedRect(QRectF(1.5 * unit, 2.5 * unit, 13 * unit, 9 * unit), unit, unit);
    painter.drawLine(QPointF(5 * unit, 14 * unit), QPointF(11 * unit, 14 * unit));
    // A cast wave in the lower left corner of the screen.
    painter.drawArc(QRectF(1 * unit, 6 * unit, 8 * unit, 8 * unit), 0, 90 * 16);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(4 * unit, 10 * unit), 0.8 * unit, 0.8 * unit);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace crvn
