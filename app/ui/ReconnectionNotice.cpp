#include "app/ui/ReconnectionNotice.h"

#include <QLabel>
#include <QVBoxLayout>

namespace crvn {

namespace {

// Read as an alert's texts are: the text is the label's accessible name
// (until there is one, what the label is).
QLabel* noticeLabel(QWidget* parent, const char* objectName, const QString& accessibleName) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(objectName));
  label->setAccessibleName(accessibleName);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

void showNoticeText(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleName(text);
}

}  // namespace

ReconnectionNotice::ReconnectionNotice(QWidget* parent)
    : QFrame(parent),
      titleField_(noticeLabel(this, "reconnectionTitleField", QStringLiteral("Reconnection"))),
      textField_(noticeLabel(this, "reconnectionTextField", QStringLiteral("Reconnection details"))) {
  setObjectName(QStringLiteral("reconnectionNotice"));
  setAccessibleName(QStringLiteral("Connection to the TV"));
  setFrameShape(QFrame::StyledPanel);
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
  showNoticeText(titleField_, title);
  showNoticeText(textField_, QString::fromUtf8(file ? kFileText : kMirroringText));
  statusLine_ = title;
  show();
}

void ReconnectionNotice::clear() {
  statusLine_.reset();
  hide();
}

}  // namespace crvn
