#include "app/ui/CrossSellPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/MainViewController.h"
#include "app/ui/QRCodeImage.h"
#include "app/ui/WidgetText.h"

namespace crvn {

namespace {
// Large enough for a phone camera at arm's length.
constexpr int kQRCodeModulePixels = 4;
}  // namespace

CrossSellPanel::CrossSellPanel(MainViewController& mainViewController, const char* objectName,
                               const QString& title, const QString& pageUrl) {
  setObjectName(QString::fromLatin1(objectName));
  setAccessibleName(title);
  auto* layout = new QVBoxLayout(this);
  titleField_ = named(new QLabel(title, this), "titleField", title);
  titleField_->setTextFormat(Qt::PlainText);
  titleField_->setWordWrap(true);
  titleField_->setAlignment(Qt::AlignCenter);
  layout->addWidget(titleField_);
  qrCodeImageView_ = named(new QLabel(this), "qrCodeImageView", QStringLiteral("QR code"));
  qrCodeImageView_->setAccessibleDescription(pageUrl);
  qrCodeImageView_->setToolTip(pageUrl);
  qrCodeImageView_->setAlignment(Qt::AlignCenter);
  qrCodeImageView_->setPixmap(QPixmap::fromImage(QRCodeImage::imageForText(pageUrl, kQRCodeModulePixels)));
  layout->addWidget(qrCodeImageView_);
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
