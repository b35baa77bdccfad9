#include "app/ui/ReconnectionNotice.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/WidgetText.h"

namespace crvn {

ReconnectionNotice::ReconnectionNotice(QWidget* parent)
    : QFrame(parent),
      titleField_(namedLabel(this, "reconnectionTitleField", QStringLiteral("Reconnection"))),
      textField_(namedLabel(this, "reconnectionTextField", QStringLiteral("Reconnection details"))) {
  setObjectName(QStringLiteral("reconnectionNotice"));
  setAccessibleName(QStringLiteral("Connection to the TV"));
  setFrameShape(QFrame::StyledPanel);
  for (QLabel* label : {titleField_, textField_}) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
  }
  QFont bold = titleField_->font();
  bold.setBold(true);
  titleField_->setFont(bold);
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
}

void ReconnectionNotice::clear() {
  statusLine_.reset();
  hide();
}

}  // namespace crvn
