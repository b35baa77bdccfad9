#include "app/ui/LaunchWindow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace crvn {

LaunchWindow::LaunchWindow(const QString& applicationName)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint) {
  setWindowTitle(applicationName);
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QStringLiteral("<b>%1 is running</b>").arg(applicationName.toHtmlEscaped()), this);
  auto* text = new QLabel(
      QStringLiteral("%1 lives in the system tray. Click its icon there to choose a TV and start mirroring.")
          .arg(applicationName.toHtmlEscaped()),
      this);
  text->setWordWrap(true);
  layout->addWidget(heading);
  layout->addWidget(text);
  setFixedWidth(320);
}

}  // namespace crvn
