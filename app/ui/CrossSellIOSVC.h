#pragma once

namespace crvn {

class CrossSellPanel;
class MainViewController;

// The panel that recommends the iPhone and iPad application; one per process.
class CrossSellIOSVC {
 public:
  static CrossSellPanel* showView(MainViewController& mainViewController);
};

}  // namespace crvn
