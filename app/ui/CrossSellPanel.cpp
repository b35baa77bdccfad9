#include "app/ui/CrossSellPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/MainViewController.h"
#include "app/ui/WidgetText.h"

namespace crvn {

CrossSellPanel::CrossSellPanel(MainViewController& mainViewController, const char* objectName, const QString& title) {
  setObjectName(QString::fromLatin1(objectName));
  setAccessibleName(title);
  auto* layout = new QVBoxLayout(this);
  titleField_ = named(new QLabel(title, this), "titleField", title);
  titleField_->setTextFormat(Qt::PlainText);
  titleField_->setWordWrap(true);
  titleField_->setAlignment(Qt::AlignCenter);
  layout->addWidget(titleField_);
  layout->addStretch(1);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* close = named(new QPushButton(QStringLiteral("Close"), this), "closeButton", QStringLiteral("Close"));
  connect(close, &QPushButton::clicked, this,
          [&mainViewController] { mainViewController.refreshMainSubviewForcingSwitch(true); });
  row->addWidget(close);
  layout->addLayout(row);
}

}  // namespace crvn
