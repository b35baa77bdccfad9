#include "app/ui/CrossSellAndroidVC.h"

#include <QPointer>

#include "app/ui/CrossSellPanel.h"
#include "app/ui/MainViewController.h"
#include "app/ui/UiTexts.h"

namespace crvn {

CrossSellPanel* CrossSellAndroidVC::showView(MainViewController& mainViewController) {
  static QPointer<CrossSellPanel> panel;
  if (!panel)
    panel = new CrossSellPanel(mainViewController, "crossSellAndroidView",
                               QStringLiteral("Download %1 for your Android phone or tablet")
                                   .arg(QString::fromLatin1(MainViewController::kApplicationName)),
                               QString::fromLatin1(texts::kCrossSellAndroidPage));
  mainViewController.showCurrentSubview(panel);
  return panel;
}

}  // namespace crvn
