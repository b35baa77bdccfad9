#pragma once

namespace crvn {

class CrossSellPanel;
class MainViewController;

// The panel that recommends the Android application; one per process.
class CrossSellAndroidVC {
 public:
  static CrossSellPanel* showView(MainViewController& mainViewController);
};

}  // namespace crvn
