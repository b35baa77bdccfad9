#include "app/ui/AboutViewController.h"

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/MainViewController.h"
#include "app/ui/WidgetText.h"
#include "corvanetvsdk/CRVNCommon/CRVNVersionInfo.h"

namespace crvn {

namespace {

QLabel* label(const QString& text, QWidget* parent, const char* objectName, const QString& what) {
  auto* field = namedLabel(parent, objectName, what, text);
  field->setTextFormat(Qt::PlainText);
  field->setAlignment(Qt::AlignCenter);
  field->setWordWrap(true);
  return field;
}

}  // namespace

AboutViewController* AboutViewController::view(MainViewController& mainViewController) {
  static QPointer<AboutViewController> panel;
  if (!panel) panel = new AboutViewController(mainViewController);
  return panel;
}

QString AboutViewController::rightsNotice() {
  return QStringLiteral("Copyright © %1 Corvane. All rights reserved.").arg(QDate::currentDate().year());
}

AboutViewController::AboutViewController(MainViewController& mainViewController) {
  setObjectName(QStringLiteral("aboutView"));
  setAccessibleName(QStringLiteral("About"));
  auto* layout = new QVBoxLayout(this);
  appNameField_ = label(QString::fromLatin1(MainViewController::kApplicationName), this, "appNameField",
                        QStringLiteral("Application name"));
  QFont bold = appNameField_->font();
  bold.setBold(true);
  appNameField_->setFont(bold);
  // The build's revision serves as both the short version and the build number.
  const QString version = QString::fromStdString(CRVNVersionInfo::revision().value_or("0")).trimmed();
  appVersionField_ = label(QStringLiteral("Version %1 (%2)").arg(version, version), this,
                           "appVersionField", QStringLiteral("Version"));
  layout->addWidget(appNameField_);
  layout->addWidget(appVersionField_);
  layout->addWidget(label(rightsNotice(), this, "copyrightField", QStringLiteral("Rights notice")));
  layout->addStretch(1);
  auto* buttons = new QHBoxLayout();
  auto* copy = new QPushButton(QStringLiteral("Copy"), this);
  copy->setObjectName(QStringLiteral("copyInfoButton"));
  copy->setAccessibleName(QStringLiteral("Copy"));
  connect(copy, &QPushButton::clicked, this, [this] { copyInfo(); });
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setAccessibleName(QStringLiteral("Close"));
  connect(close, &QPushButton::clicked, this,
          [&mainViewController] { mainViewController.refreshMainSubviewForcingSwitch(true); });
  buttons->addWidget(copy);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
}

void AboutViewController::copyInfo() {
  QGuiApplication::clipboard()->setText(appNameField_->text() + QStringLiteral(", ") + appVersionField_->text());
}

}  // namespace crvn
