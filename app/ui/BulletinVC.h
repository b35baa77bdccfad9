#pragma once

#include <QWidget>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/Value.h"

class QTextBrowser;

namespace crvn {

class MainViewController;

// Bulletins: short announcements of the product, listed in a JSON document on
// the bulletin host (a setting; empty = none is fetched). When the idle popover
// opens and no bulletin was shown in the last day, the document is fetched
// over HTTPS, the one bulletin that applies is chosen and its page is shown in
// the popover's body as plain rich text: no script, nothing loaded beyond the
// page itself, links open in the browser.
class BulletinVC final : public QWidget {
 public:
  static constexpr const char* kClassName = "BulletinVC";
  static constexpr const char* kLastShownBulletinDate = "lastShownBulletinDate";
  static constexpr const char* kAlreadyShownBulletins = "alreadyShownBulletins";
  static constexpr std::chrono::seconds kMinimumInterval{86400};
  static constexpr size_t kMaxDocumentBytes = 256 * 1024;

  // What the conditions are tested against.
  struct Context {
    std::chrono::system_clock::time_point now;
    uint16_t osMajor = 0, osMinor = 0, osPatch = 0;
    std::vector<std::string> preferredLanguages;
    std::string bundleIdentifier;
  };
  static Context currentContext();

  // The entry (main queue): fetches and shows a due bulletin.
  static void showBulletinIfRequired(MainViewController& mainViewController);
  // Parses, filters and chooses; none when nothing applies.
  static std::optional<Dict> bulletinToShowFromJSONData(const std::optional<std::string>& data, const Context& context);
  // The page of the bulletin for the preferred languages; none when it has none.
  static std::optional<std::string> urlToShowForBulletin(const Dict& bulletin, const Context& context);
  static bool isCurrentAppWithinBundleIDs(const Value* bundleIDs, const Context& context);
  static bool isCurrentOSVersionSince(const Value* version, const Context& context);
  static bool isCurrentDateWithinRangeFrom(const Value* from, const Value* to, const Context& context);
  static bool isBulletinAlreadyShown(const Dict& bulletin);

  // Shows the bulletin's page (fetched with the same limits) and records it.
  static void showBulletin(MainViewController& mainViewController, const Dict& bulletin);
  QTextBrowser* webView() const { return webView_; }

 private:
  explicit BulletinVC(MainViewController& mainViewController);
  static BulletinVC* panel(MainViewController& mainViewController);
  QTextBrowser* webView_;
};

}  // namespace crvn
