#include "app/ui/CrossSellIOSVC.h"

#include <QPointer>

#include "app/ui/CrossSellPanel.h"
#include "app/ui/MainViewController.h"
#include "app/ui/UiTexts.h"

namespace crvn {

CrossSellPanel* CrossSellIOSVC::showView(MainViewController& mainViewController) {
  static QPointer<CrossSellPanel> panel;
  if (!panel)
    panel =
        new CrossSellPanel(mainViewController, "crossSellIOSView",
                           QStringLiteral("For your iPhone or iPad, we recommend Screenlark for Chromecast"),
                           QString::fromLatin1(texts::kCrossSellIOSPage));
  mainViewController.showCurrentSubview(panel);
  return panel;
}

}  // namespace crvn
