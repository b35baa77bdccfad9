#include "app/ui/BulletinVC.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/engine/AudioDriverManager.h"
#include "app/ui/MainViewController.h"
#include "app/ui/WidgetText.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/values/Json.h"

namespace crvn {

namespace {

// A view of rich text that loads nothing by itself: images and style sheets
// named by the page stay empty.
class OfflineTextBrowser final : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

bool isHttps(const std::string& url) { return url.rfind("https://", 0) == 0; }

// One bounded HTTPS GET; the body only for a 2xx answer.
void fetch(const std::string& url, std::function<void(std::optional<std::string>)> completion) {
  if (!isHttps(url)) {
    CRVNLog<BulletinVC>(nullptr, "ERROR: Failed to download the bulletin file with error: not an https address");
    completion(std::nullopt);
    return;
  }
  HttpRequest request{.url = url, .maxResponseBytes = BulletinVC::kMaxDocumentBytes,
                      .caFile = CRVNSettings::trustedCAFile()};
  request.headers = {{"Cache-Control", "no-cache"}};
  HttpClient::performAsync(std::move(request), [completion = std::move(completion)](HttpResponse response) {
    if (!response.ok()) {
      const std::string error =
          response.transportOk() ? "HTTP status " + std::to_string(response.status) : response.error;
      CRVNLog<BulletinVC>(nullptr, "ERROR: Failed to download the bulletin file with error: " + error);
      completion(std::nullopt);
      return;
    }
    completion(std::move(response.body));
  });
}

std::optional<std::chrono::system_clock::time_point> dayStart(const Value* text) {
  if (!text || !text->asString()) return std::nullopt;
  const QDate date = QDate::fromString(QString::fromStdString(*text->asString()), QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid()) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(date.startOfDay().toMSecsSinceEpoch()));
}

std::string idText(const Value& id) {
  if (const std::string* text = id.asString()) return *text;
  if (id.asInt()) return std::to_string(*id.asInt());
  return {};
}

}  // namespace

BulletinVC::Context BulletinVC::currentContext() {
  Context context;
  context.now = std::chrono::system_clock::now();
  const OSVersion os = AudioDriverManager::currentOSVersion();
  context.osMajor = os.major;
  context.osMinor = os.minor;
  context.osPatch = os.patch;
  for (const QString& language : QLocale::system().uiLanguages()) context.preferredLanguages.push_back(language.toStdString());
  context.bundleIdentifier = CRVNSettings::kBundleIdentifier;
  return context;
}

void BulletinVC::showBulletinIfRequired(MainViewController& mainViewController) {
  const Value last = UserDefaults::standard().object(kLastShownBulletinDate);
  if (const Date* date = last.asDate()) {
    const auto age = std::chrono::system_clock::now() - date->time;
    if (age < kMinimumInterval) return;
  }
  const std::string host = CRVNSettings::bulletinHost();
  if (host.empty()) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count() -
                       978307200;  // whole seconds since 1 January 2001
  QPointer<QWidget> alive = mainViewController.mainContentSubview();
  fetch(host + "/bulletin.json?nocache=" + std::to_string(seconds),
        [&mainViewController, alive](std::optional<std::string> body) {
          auto bulletin = bulletinToShowFromJSONData(body, currentContext());
          if (!bulletin) return;
          mainQueue().async([&mainViewController, alive, bulletin = std::move(*bulletin)] {
            if (alive) showBulletin(mainViewController, bulletin);
          });
        });
}

std::optional<Dict> BulletinVC::bulletinToShowFromJSONData(const std::optional<std::string>& data,
                                                           const Context& context) {
  if (!data) return std::nullopt;
  const std::optional<Value> root = parseJson(*data);
  if (!root) {
    CRVNLog<BulletinVC>(nullptr, "Failed to get or parse the JSON bulletin. Parse error: not a JSON document");
    return std::nullopt;
  }
  const Dict* rootDict = root->asDict();
  const Value* list = rootDict ? rootDict->find("bulletins") : nullptr;
  if (!list || !list->asArray()) {
    CRVNLog<BulletinVC>(nullptr, "ERROR: No root object in the bulletin JSON");
    return std::nullopt;
  }
  std::vector<Dict> kept;
  for (const Value& entry : *list->asArray()) {
    const Dict* bulletin = entry.asDict();
    if (!bulletin) continue;
    if (!isCurrentAppWithinBundleIDs(bulletin->find("bundle_ids"), context)) continue;
    if (!isCurrentOSVersionSince(bulletin->find("minOSversion"), context)) continue;
    if (!isCurrentDateWithinRangeFrom(bulletin->find("from"), bulletin->find("to"), context)) continue;
    const Value* once = bulletin->find("show_once");
    if (once && once->asBool().value_or(false) && isBulletinAlreadyShown(*bulletin)) continue;
    kept.push_back(*bulletin);
  }
  if (kept.empty()) return std::nullopt;
  auto priority = [](const Dict& bulletin) {
    const Value* value = bulletin.find("priority");
    return value ? value->asDouble().value_or(0) : 0.0;
  };
  std::stable_sort(kept.begin(), kept.end(), [&](const Dict& a, const Dict& b) { return priority(a) < priority(b); });
  return kept.front();
}

std::optional<std::string> BulletinVC::urlToShowForBulletin(const Dict& bulletin, const Context& context) {
  const Value* sources = bulletin.find("sources");
  if (!sources || !sources->asArray() || sources->asArray()->empty()) return std::nullopt;
  std::optional<std::string> page;
  for (const Value& entry : *sources->asArray()) {
    const Dict* source = entry.asDict();
    if (!source) continue;
    const Value* location = source->find("location");
    const std::string* url = location ? location->asString() : nullptr;
    const Value* languageValue = source->find("language");
    if (languageValue && languageValue->asString()) {
      const QString language = QString::fromStdString(*languageValue->asString()).toUpper();
      for (const std::string& preferred : context.preferredLanguages) {
        if (!QString::fromStdString(preferred).toUpper().startsWith(language)) continue;
        if (url) page = *url;
        break;
      }
    } else if (!page && url) {
      page = *url;
    }
  }
  return page;
}

bool BulletinVC::isCurrentAppWithinBundleIDs(const Value* bundleIDs, const Context& context) {
  if (!bundleIDs || !bundleIDs->asArray()) return true;
  for (const Value& id : *bundleIDs->asArray()) {
    if (id.asString() && *id.asString() == context.bundleIdentifier) return true;
  }
  return false;
}

bool BulletinVC::isCurrentOSVersionSince(const Value* version, const Context& context) {
  if (!version || !version->asString()) return true;
  const QStringList parts = QString::fromStdString(*version->asString()).split(QLatin1Char('.'));
  if (parts.size() != 2 && parts.size() != 3) return true;
  const auto major = static_cast<uint16_t>(parts[0].toUInt());
  const auto minor = static_cast<uint16_t>(parts[1].toUInt());
  if (context.osMajor != major) return context.osMajor > major;
  if (parts.size() == 2) return context.osMinor >= minor;
  const auto patch = static_cast<uint16_t>(parts[2].toUInt());
  if (context.osMinor != minor) return context.osMinor > minor;
  return context.osPatch >= patch;
}

bool BulletinVC::isCurrentDateWithinRangeFrom(const Value* from, const Value* to, const Context& context) {
  if (const auto start = dayStart(from); start && *start > context.now) return false;
  if (const auto end = dayStart(to); end && *end < context.now) return false;
  return true;
}

bool BulletinVC::isBulletinAlreadyShown(const Dict& bulletin) {
  const Value* id = bulletin.find("bulletinID");
  if (!id) return false;
  const Value shown = UserDefaults::standard().object(kAlreadyShownBulletins);
  if (!shown.asArray()) return false;
  const std::string wanted = idText(*id);
  return std::any_of(shown.asArray()->begin(), shown.asArray()->end(),
                     [&](const Value& value) { return idText(value) == wanted; });
}

void BulletinVC::showBulletin(MainViewController& mainViewController, const Dict& bulletin) {
  const std::optional<std::string> page = urlToShowForBulletin(bulletin, currentContext());
  if (!page) return;
  QPointer<QWidget> alive = mainViewController.mainContentSubview();
  fetch(*page, [&mainViewController, alive, bulletin, url = *page](std::optional<std::string> body) {
    if (!body) return;
    mainQueue().async([&mainViewController, alive, bulletin, url, html = std::move(*body)] {
      if (!alive) return;
      BulletinVC* view = panel(mainViewController);
      view->webView_->setHtml(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())));
      view->webView_->setAccessibleDescription(QString::fromStdString(url));
      mainViewController.showCurrentSubview(view);
      const Value* once = bulletin.find("show_once");
      const Value* id = bulletin.find("bulletinID");
      if (once && once->asBool().value_or(false) && id) {
        Value shown = UserDefaults::standard().object(kAlreadyShownBulletins);
        Array ids = shown.asArray() ? *shown.asArray() : Array{};
        ids.push_back(*id);
        UserDefaults::standard().set(kAlreadyShownBulletins, ids);
      }
      UserDefaults::standard().set(kLastShownBulletinDate, Date{std::chrono::system_clock::now()});
    });
  });
}

BulletinVC* BulletinVC::panel(MainViewController& mainViewController) {
  static QPointer<BulletinVC> instance;
  if (!instance) instance = new BulletinVC(mainViewController);
  return instance;
}

BulletinVC::BulletinVC(MainViewController& mainViewController) {
  setObjectName(QStringLiteral("bulletinView"));
  setAccessibleName(QStringLiteral("Bulletin"));
  auto* layout = new QVBoxLayout(this);
  webView_ = named(new OfflineTextBrowser(this), "bulletinWebView", QStringLiteral("Bulletin"));
  webView_->setOpenLinks(false);
  connect(webView_, &QTextBrowser::anchorClicked, this, [&mainViewController](const QUrl& url) {
    CRVNLog<BulletinVC>(nullptr, "Show the bulletin at " + url.toString().toStdString());
    mainViewController.openUrl(url);
  });
  layout->addWidget(webView_, 1);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* close = named(new QPushButton(QStringLiteral("Close"), this), "closeButton", QStringLiteral("Close"));
  connect(close, &QPushButton::clicked, this, [&mainViewController] { mainViewController.refreshMainSubviewForcingSwitch(true); });
  row->addWidget(close);
  layout->addLayout(row);
}

}  // namespace crvn
