#include "app/ui/EmbeddedAlert.h"

#include "app/ui/AccessibleRole.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace crvn {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent, const char* objectName) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setWordWrap(true);
  label->setObjectName(QString::fromLatin1(objectName));
  label->setAccessibleName(text);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The information image (a blue disc with "i") or the caution image (an amber
// triangle with "!"), drawn at run time.
QPixmap alertIcon(bool information) {
  QPixmap pixmap(48, 48);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  if (information) {
    painter.setBrush(QColor(30, 120, 230));
    painter.drawEllipse(QRectF(2, 2, 44, 44));
  } else {
    painter.setBrush(QColor(240, 170, 20));
    painter.drawPolygon(QPolygonF({QPointF(24, 3), QPointF(46, 44), QPointF(2, 44)}));
  }
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(28);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, information ? 0 : 6, 48, 44), Qt::AlignCenter, information ? QStringLiteral("i") : QStringLiteral("!"));
  return pixmap;
}

}  // namespace

EmbeddedAlert::EmbeddedAlert(const QString& message, const QString& informativeText, Style style,
                             QStringList buttonTitles, bool withPinField, bool withSuppressionBox) {
  setObjectName(QStringLiteral("embeddedAlert"));
  AccessibleRole::set(this, QAccessible::AlertMessage);
  setAccessibleName(message);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("alertIcon"));
  icon->setPixmap(alertIcon(style == Style::informational));
  icon->setAccessibleName(style == Style::informational ? QStringLiteral("Information") : QStringLiteral("Caution"));
  top->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  QLabel* messageLabel = plainLabel(message, this, "alertMessage");
  QFont bold = messageLabel->font();
  bold.setBold(true);
  messageLabel->setFont(bold);
  texts->addWidget(messageLabel);
  texts->addWidget(plainLabel(informativeText, this, "alertInformativeText"));
  top->addLayout(texts, 1);
  layout->addLayout(top);

  if (withPinField) {
    pinField_ = new QLineEdit(this);
    pinField_->setObjectName(QStringLiteral("pinTextField"));
    pinField_->setAccessibleName(QStringLiteral("Enter Pin"));
    pinField_->setPlaceholderText(QStringLiteral("Enter Pin"));
    // The pairing PIN is a secret: never shown in clear.
    pinField_->setEchoMode(QLineEdit::Password);
    pinField_->setFixedSize(200, 24);
    layout->addWidget(pinField_);
  }
  if (withSuppressionBox) {
    suppressionBox_ = new QCheckBox(QStringLiteral("Do not show this message again"), this);
    suppressionBox_->setObjectName(QStringLiteral("suppressionBox"));
    suppressionBox_->setAccessibleName(suppressionBox_->text());
    layout->addWidget(suppressionBox_);
  }

  if (buttonTitles.isEmpty()) buttonTitles << QStringLiteral("OK");
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  for (int i = 0; i < buttonTitles.size(); ++i) {
    auto* button = new QPushButton(buttonTitles[i], this);
    button->setObjectName(QStringLiteral("alertButton%1").arg(i));
    button->setAccessibleName(buttonTitles[i]);
    if (i == 0) button->setDefault(true);
    connect(button, &QPushButton::clicked, this, [this, i] {
      if (handler_) handler_(kFirstButtonResponse + i);
    });
    buttons_.push_back(button);
    row->addWidget(button);
  }
  layout->addLayout(row);
  layout->addStretch(1);
  if (pinField_) {
    buttons_.front()->setEnabled(false);
    connect(pinField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { buttons_.front()->setEnabled(!text.isEmpty()); });
  }
}

void EmbeddedAlert::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A screen reader speaks an alert when it is told one came.
  AccessibleRole::tell(this, QAccessible::Alert);
}

QPushButton* EmbeddedAlert::button(int index) const {
  return index >= 0 && index < buttonCount() ? buttons_[static_cast<size_t>(index)] : nullptr;
}

}  // namespace crvn
