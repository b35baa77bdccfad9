#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererAliasRules.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "corvanetvsdk/CRVNCommon/CRVNRegex.h"
#include "corvanetvsdk/CRVNCommon/CRVNStringAdditions.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilityTables.h"

namespace crvn {

namespace {

using Text = std::optional<std::string>;

// A missing text equals nothing and contains nothing.
bool equals(const Text& text, std::string_view other) { return text && *text == other; }
bool contains(const Text& text, std::string_view part) { return text && containsString(*text, part, true); }
bool containsAnyCase(const Text& text, std::string_view part) {
  return text && containsString(*text, part, false);
}
bool hasPrefix(const Text& text, std::string_view prefix) { return text && text->starts_with(prefix); }

Text upper(const Text& text) {
  if (!text) return std::nullopt;
  std::string result = *text;
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return result;
}

template <size_t N>
bool isOneOf(const Text& text, const std::array<const char*, N>& list) {
  return text && std::any_of(list.begin(), list.end(), [&](const char* name) { return *text == name; });
}

bool matches(const Text& text, const std::string& pattern) {
  return text && CRVNRegex::isMatchedByRegex(*text, pattern);
}

struct Fields {
  Text alias, manufacturer, manufacturerURL, modelName, modelNumber, modelURL, modelDescription, friendlyName;
  explicit Fields(const CRVNRendererDevice& device)
      : alias(device.alias()),
        manufacturer(device.manufacturer()),
        manufacturerURL(device.manufacturerURL()),
        modelName(device.modelName()),
        modelNumber(device.modelNumber()),
        modelURL(device.modelURL()),
        modelDescription(device.modelDescription()),
        friendlyName(device.friendlyName()) {}
};

using Rules = CRVNRendererAliasRules;

bool isHisense(const Fields& d) {
  return equals(d.modelName, "HisenseRenderer") || equals(d.manufacturer, "Hisense") ||
         equals(d.manufacturerURL, Rules::kHisenseURL) || equals(d.modelURL, Rules::kHisenseURL) ||
         equals(d.modelName, "Renderer") || equals(d.friendlyName, "Smart TV") ||
         equals(d.modelName, "TVRenderer") ||
         (equals(d.friendlyName, "Living Room TV") && equals(d.modelName, "") && equals(d.modelNumber, "") &&
          equals(d.manufacturer, ""));
}

bool isTCL(const Fields& d) {
  return equals(d.modelName, "TCL Media Renderer") || equals(d.manufacturer, "TCL") ||
         equals(d.manufacturerURL, Rules::kTCLURL) || equals(d.modelURL, Rules::kTCLURL) ||
         (equals(d.modelName, "NFLC SDK v1.5") && equals(d.manufacturer, "ACCESS CO., LTD.")) ||
         equals(d.manufacturer, "Novatek");
}

bool isToshiba(const Fields& d) {
  return (equals(d.manufacturer, "ACCESS CO., LTD.") && equals(d.manufacturerURL, Rules::kACCESSURL) &&
          equals(d.modelURL, Rules::kACCESSURL) && equals(d.modelDescription, "IPI Media Renderer") &&
          equals(d.modelName, "-")) ||
         containsAnyCase(d.friendlyName, "TOSHIBA") || containsAnyCase(d.modelName, "Toshiba") ||
         equals(d.manufacturer, "TOSHIBA");
}

bool isArcelik(const Fields& d) {
  return !contains(upper(d.friendlyName), "PHILIPS") && equals(d.modelName, "mediaCTRL") &&
         equals(d.modelURL, Rules::kAwoXURL);
}

bool isSharp(const Fields& d) {
  return equals(d.manufacturerURL, Rules::kMStarHost) && equals(d.modelURL, Rules::kMStarHost);
}

bool isLG(const Fields& d) {
  return (equals(d.manufacturerURL, Rules::kLGURL) || equals(d.modelURL, std::string(Rules::kLGURL) + "/") ||
          equals(d.manufacturer, "LG Electronics")) &&
         !equals(d.alias, "LGTVNative");
}

bool isSony(const Fields& d) {
  return equals(d.manufacturerURL, Rules::kSonyURL) || equals(d.manufacturer, "Sony Corporation");
}

// A friendly name such as "55OLED806/12": a "/" after the first exact "OLED".
bool isPhilipsOLED(const Fields& d) {
  if (d.alias || !containsAnyCase(d.friendlyName, "OLED")) return false;
  size_t at = d.friendlyName->find("OLED");
  return at != std::string::npos && d.friendlyName->find('/', at + 4) != std::string::npos;
}

// Steps 2 to 11: each writes the alias; a later one replaces an earlier one.
void applyDescriptionRules(Fields& d, std::optional<std::string>& set) {
  auto assign = [&](const char* alias) {
    d.alias = alias;
    set = alias;
  };
  if (equals(d.manufacturer, "CorvaneTV BV") && !isOneOf(d.alias, Rules::fireTVAliases)) assign("ANDROIDTV");
  if (equals(d.alias, "CAST") && equals(d.manufacturer, "Google Inc.")) assign("CASTGoogle");
  if (isHisense(d)) assign("HisenseTV");
  if (isTCL(d)) assign("TCLTV");
  if (isToshiba(d)) assign("ToshibaTV");
  if (isArcelik(d)) assign("ARCELIK");
  if (isSharp(d)) assign("SharpTV");
  if (isLG(d)) assign("LGDLNATV");
  if (isSony(d)) assign("SonyTV");
  if (isPhilipsOLED(d)) assign("PhilipsTV");
}

Text aliasFromTables(const Fields& d, const Text& model, const CRVNRendererCapabilityTables& tables) {
  for (const auto& [pattern, byManufacturer] : tables.aliasesByManufacturer) {
    if (!matches(model, pattern)) continue;
    const Dict* makers = byManufacturer.asDict();
    const Value* alias = makers && d.manufacturer ? makers->find(*d.manufacturer) : nullptr;
    if (alias && alias->asString()) return *alias->asString();
    break;
  }
  for (const auto& [pattern, alias] : tables.aliases) {
    if (matches(model, pattern)) return alias.asString() ? Text(*alias.asString()) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CRVNRendererAliasRules::modelNameForRendererDevice(
    const CRVNRendererDevice& device) {
  Fields d(device);
  Text friendlyUpper = upper(d.friendlyName);
  if (containsAnyCase(d.modelDescription, "PHILIPS") || containsAnyCase(d.modelURL, "PHILIPS") ||
      containsAnyCase(d.manufacturer, "PHILIPS"))
    return "NMR";
  if (containsAnyCase(d.modelDescription, "PANASONIC") || containsAnyCase(d.modelURL, "PANASONIC") ||
      containsAnyCase(d.manufacturer, "PANASONIC") || containsAnyCase(d.friendlyName, "PANASONIC"))
    return "Panasonic VIErA";
  if (equals(d.modelName, "-") && equals(d.manufacturer, "ACCESS CO.")) return "Panasonic VIErA";
  if (equals(d.modelName, "SmartTV") && equals(d.modelURL, kMStarHost)) return "Panasonic VIErA";
  if (contains(friendlyUpper, "TPVISION")) return "NMR";
  if (matches(friendlyUpper, "[0-9]{2}[A-Z]{3}[0-9]{4}/[0-9]{2}")) return "NMR";
  if ((!d.modelName || d.modelName->empty()) &&
      (containsAnyCase(d.friendlyName, "PHILIPS TV") || containsAnyCase(d.friendlyName, "TV PHILIPS")))
    return "NMR";
  if (hasPrefix(d.modelName, "NFLC SDK") && hasPrefix(d.friendlyName, "SHARPTV")) return "AQUOS LC-99Z";
  if (contains(friendlyUpper, "PHILIPS")) return "NMR";
  return d.modelName;
}

CRVNRendererAliasRules::Derivation CRVNRendererAliasRules::derive(
    const CRVNRendererDevice& device, const CRVNRendererCapabilityTables& tables) {
  Fields d(device);
  if (isOneOf(d.alias, validAliasses)) return {d.alias, std::nullopt};
  Derivation result;
  applyDescriptionRules(d, result.aliasToStore);
  if (d.alias) {
    result.alias = d.alias;
    return result;
  }
  if ((result.alias = aliasFromTables(d, modelNameForRendererDevice(device), tables))) return result;
  if (containsAnyCase(d.manufacturer, "Panasonic") || containsAnyCase(d.friendlyName, "Panasonic")) {
    result.alias = "PanasonicTV";
  } else if (containsAnyCase(d.manufacturer, "SAMSUNGTV")) {
    result.alias = "SamsungTV";
  } else if (containsAnyCase(d.manufacturer, "Sony")) {
    result.alias = "SonyTV";
  } else if (equals(d.modelDescription, "IPI Media Renderer")) {
    result.alias = "IPIMediaRenderer";
  }
  return result;
}

}  // namespace crvn
