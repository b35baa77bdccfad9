#include "app/ui/ReconnectionNotice.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/AccessibleRole.h"
#include "app/ui/WidgetText.h"

namespace crvn {

ReconnectionNotice::ReconnectionNotice(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("reconnectionNotice"));
  // A status that changes: its description says what it is now.
  AccessibleRole::set(this, QAccessible::StatusBar);
  setAccessibleName(QStringLiteral("Connection to the TV"));
  titleField_ = namedLabel(this, "reconnectionTitleField", QStringLiteral("Reconnection"));
  textField_ = namedLabel(this, "reconnectionTextField", QStringLiteral("Reconnection details"));
  setFrameShape(QFrame::StyledPanel);
  styleNoticeLines(titleField_, textField_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(titleField_);
  layout->addWidget(textField_);
  hide();
}

void ReconnectionNotice::tell(const QString& tvName, bool file) {
  const QString title = QString::fromUtf8(kTitle).arg(tvName.isEmpty() ? QStringLiteral("the TV") : tvName);
  showText(titleField_, title);
  showText(textField_, QString::fromUtf8(file ? kFileText : kMirroringText));
  statusLine_ = title;
  show();
  // Set after showing, so that a screen reader hears the change on a shown status.
  if (accessibleDescription() != title) setAccessibleDescription(title);
}

void ReconnectionNotice::clear() {
  statusLine_.reset();
  hide();
  setAccessibleDescription(QString());
}

}  // namespace crvn
