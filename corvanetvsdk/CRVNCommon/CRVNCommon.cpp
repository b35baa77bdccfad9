#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <string_view>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNStringAdditions.h"
#include "platform/net/UrlEncoding.h"
#include "platform/paths/Paths.h"
#include "platform/paths/Resources.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

struct MimeSuffix {
  const char* suffix;
  const char* type;
};
constexpr MimeSuffix kMimeSuffixes[] = {
    {".jpg", "image/jpeg"},       {".png", "image/png"},         {".mp3", "audio/mpeg"},
    {".m4a", "audio/mp4a-latm"},  {".m4v", "video/mp4"},         {".mp4", "video/mp4"},
    {".mov", "video/quicktime"},  {".avi", "video/avi"},         {".mkv", "video/x-matroska"},
    {".wmv", "video/x-ms-wmv"},
};
constexpr size_t kLongestMimeSuffix = [] {
  size_t longest = 0;
  for (const auto& entry : kMimeSuffixes) longest = std::max(longest, std::string_view(entry.suffix).size());
  return longest;
}();

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct DeviceName {
  const char* identifier;
  const char* name;
};
constexpr DeviceName kDeviceNames[] = {
    {"iPhone1,1", "iPhone"},
    {"iPhone1,2", "iPhone 3G"},
    {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4"},
    {"iPhone4,1", "iPhone 4s"},
    {"iPad1,1", "iPad"},
    {"iPad2,1", "iPad 2"},
    {"iPad2,2", "iPad 2"},
    {"iPad3,1", "iPad"},
    {"iPad3,2", "iPad"},
    {"iPad3,3", "iPad"},
    {"iPod1,1", "iPod Touch (1st generation)"},
    {"iPod2,1", "iPod Touch (2nd generation)"},
    {"iPod3,1", "iPod Touch (3rd generation)"},
    {"iPod4,1", "iPod Touch (4th generation)"},
    {"i386", "iPhone Simulator"},
};

std::mutex hooksMutex;
std::shared_ptr<CRVNHostAlertSink>& alertSink() {
  static auto* sink = new std::shared_ptr<CRVNHostAlertSink>();
  return *sink;
}
std::function<std::optional<std::string>()>& rendererNameProvider() {
  static auto* provider = new std::function<std::optional<std::string>()>();
  return *provider;
}

// Whole seconds of a floating value; values that do not fit (or are not
// numbers) would be undefined to convert, so they are held at the limits.
int64_t wholeSeconds(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (value <= -9.2e18) return std::numeric_limits<int64_t>::min() + 1;
  return static_cast<int64_t>(value);
}

// One integer as a scanner reads it: optional sign, then digits (held at the
// 64-bit limits). Advances past what it read.
std::optional<int64_t> scanInteger(std::string_view text, size_t& position) {
  while (position < text.size() && std::strchr(": \t\r\n", text[position]) && text[position] != '\0') ++position;
  size_t at = position;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = value > (std::numeric_limits<int64_t>::max() - 9) / 10 ? std::numeric_limits<int64_t>::max()
                                                                     : value * 10 + (text[at] - '0');
  position = at;
  return negative ? -value : value;
}

std::optional<std::string> readUTF8File(const std::filesystem::path& path) {
  constexpr std::streamsize kMaxTemplateBytes = 4 * 1024 * 1024;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  text.resize(size_t(kMaxTemplateBytes) + 1);
  in.read(text.data(), kMaxTemplateBytes + 1);
  text.resize(size_t(in.gcount()));
  if (text.size() > size_t(kMaxTemplateBytes) || !isValidUTF8(text)) return std::nullopt;
  return text;
}

}  // namespace

const CRVNCommon* CRVNCommon::classObject() {
  static const CRVNCommon* object = new CRVNCommon();
  return object;
}

bool CRVNCommon::EnvironmentVariableEnabled(const char* name) {
  const char* value = name ? std::getenv(name) : nullptr;
  return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "YES") == 0);
}

std::string CRVNCommon::GetMIMETypeForFileAtPath(std::string_view path) {
  // Only the path's end can match a suffix (a peer's path may be long).
  std::string lower(path.substr(path.size() - std::min(path.size(), kLongestMimeSuffix)));
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (const auto& entry : kMimeSuffixes)
    if (lower.ends_with(entry.suffix)) return entry.type;
  return "application/octet-stream";
}

std::string CRVNCommon::dateAsString(const Date& date) {
  using namespace std::chrono;
  const std::time_t seconds = std::time_t(floor<std::chrono::seconds>(date.time.time_since_epoch()).count());
  std::tm parts{};
  if (!gmtime_r(&seconds, &parts)) return {};
  return format("%s, %02d %s %lld %02d:%02d:%02d GMT", kWeekdays[parts.tm_wday % 7], parts.tm_mday,
                kMonths[parts.tm_mon % 12], static_cast<long long>(parts.tm_year) + 1900, parts.tm_hour, parts.tm_min,
                parts.tm_sec);
}

std::string CRVNCommon::contentsEntry(std::string_view text, std::string_view prefix) {
  if (!isValidUTF8(text)) text = "(null)";
  return format("%.*s\n%.*s", int(prefix.size()), prefix.data(), int(text.size()), text.data());
}

void CRVNCommon::logDataContents(const Data& data, std::string_view prefix) {
  CRVNLog(classObject(),
          contentsEntry(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), prefix));
}

void CRVNCommon::logHeaderBlock(std::string_view block, std::string_view prefix) {
  CRVNLog(classObject(), [&] {
    // Judged whole: a cut must not turn a block that is not UTF-8 into one.
    if (!isValidUTF8(block)) return contentsEntry(block, prefix);
    return contentsEntry(clippedLinesForLog(block, kMaxLoggedHeaderLineBytes, kMaxLoggedHeaderBytes), prefix);
  });
}

void CRVNCommon::showAlertWithType(int32_t type, const std::string& title, const std::string& message,
                                   const void* /*delegate*/, std::string_view /*cancelButton*/,
                                   const std::vector<std::string>& /*otherButtons*/) {
  showAlertWithType(type, title, message, CRVNAlertSubject{});
}

void CRVNCommon::showAlertWithType(int32_t type, const std::string& title, const std::string& message,
                                   const CRVNAlertSubject& subject) {
  std::shared_ptr<CRVNHostAlertSink> sink;
  {
    std::lock_guard lock(hooksMutex);
    sink = alertSink();
  }
  if (!sink) return;
  if (sink->showSDKAlertForType(type).value_or(false)) return;
  sink->alertFromSDK(title, message, type, subject);
}

void CRVNCommon::setHostAlertSink(std::shared_ptr<CRVNHostAlertSink> sink) {
  std::lock_guard lock(hooksMutex);
  alertSink() = std::move(sink);
}

std::string CRVNCommon::GetFormattedTimeInterval(double seconds) {
  int64_t whole = wholeSeconds(seconds);
  const char* sign = whole < 0 ? "-" : "";
  if (whole < 0) whole = -whole;
  const int64_t days = whole / 86400, hours = whole % 86400 / 3600, minutes = whole % 3600 / 60, secs = whole % 60;
  if (whole < 60) return format("%s0:%.2lld", sign, static_cast<long long>(secs));
  if (whole < 3600) return format("%s%lld:%.2lld", sign, static_cast<long long>(whole / 60), static_cast<long long>(secs));
  if (whole < 86400)
    return format("%s%lld:%.2lld:%.2lld", sign, static_cast<long long>(hours), static_cast<long long>(minutes),
                  static_cast<long long>(secs));
  return format("%s%lldd %lld:%.2lld:%.2lld", sign, static_cast<long long>(days), static_cast<long long>(hours),
                static_cast<long long>(minutes), static_cast<long long>(secs));
}

double CRVNCommon::GetTimeIntervalFromFormattedString(std::string_view text) {
  size_t position = 0;
  auto hours = scanInteger(text, position);
  auto minutes = hours ? scanInteger(text, position) : std::nullopt;
  auto secs = minutes ? scanInteger(text, position) : std::nullopt;
  if (!secs) return 0;
  return double(*hours) * 3600 + double(*minutes) * 60 + double(*secs);
}

std::string CRVNCommon::DurationString(uint64_t seconds) { return DurationString(seconds, false, ""); }

std::string CRVNCommon::DurationString(uint64_t seconds, bool format) {
  return DurationString(seconds, format, "Duration: ");
}

std::string CRVNCommon::DurationString(uint64_t seconds, bool formatted, std::string_view prefix) {
  const unsigned long hours = seconds / 3600, minutes = seconds % 3600 / 60, secs = seconds % 60;
  const std::string p(prefix);
  if (formatted) {
    if (hours) return format("%s%lu h. %lu min. %lu sec.", p.c_str(), hours, minutes, secs);
    if (minutes) return format("%s%lu min. %lu sec.", p.c_str(), minutes, secs);
    return format("%s%lu sec.", p.c_str(), secs);
  }
  if (hours) return format("%lu:%.2lu:%.2lu", hours, minutes, secs);
  return format("%lu:%.2lu", minutes, secs);
}

std::string CRVNCommon::BitsBytesToHumanReadable(int64_t count, std::string_view unit) {
  static constexpr const char* kPrefixes[] = {"", "K", "M", "G", "T", "P", "E", "Z", "Y"};
  double value = double(count);
  size_t step = 0;
  while (value >= 1024 && step + 1 < std::size(kPrefixes)) {
    value /= 1024;
    ++step;
  }
  return format("%.2f%s%.*s", value, kPrefixes[step], int(unit.size()), unit.data());
}

std::string CRVNCommon::GetDeviceIdentifier() {
  utsname system{};
  if (uname(&system) != 0) return {};
  return system.machine;
}

std::string CRVNCommon::GetDeviceName() { return GetDeviceName(GetDeviceIdentifier()); }

std::string CRVNCommon::GetDeviceName(const std::string& identifier) {
  for (const auto& entry : kDeviceNames)
    if (identifier == entry.identifier) return entry.name;
  return identifier;
}

std::string CRVNCommon::GetShortDeviceName() { return "iPad"; }

std::optional<Dict> CRVNCommon::GetDeviceInfo() { return std::nullopt; }

std::optional<std::string> CRVNCommon::GetShortRendererName() {
  std::function<std::optional<std::string>()> provider;
  {
    std::lock_guard lock(hooksMutex);
    provider = rendererNameProvider();
  }
  if (!provider) return std::nullopt;
  auto name = provider();
  if (!name) return std::nullopt;
  return name->substr(0, name->find_first_of(" :;"));
}

void CRVNCommon::setCurrentRendererNameProvider(std::function<std::optional<std::string>()> provider) {
  std::lock_guard lock(hooksMutex);
  rendererNameProvider() = std::move(provider);
}

std::filesystem::path CRVNCommon::GetAppDocumentsDirectory() { return paths::documentsDirectory(); }

std::filesystem::path CRVNCommon::documentsDirectoryPath() {
  static const std::filesystem::path* path = new std::filesystem::path(paths::documentsDirectory());
  return *path;
}

std::optional<std::string> CRVNCommon::htmlStringForTemplateWithName(const std::string& name) {
  auto path = paths::resourcePath(name + ".html");
  if (!path) return std::nullopt;
  return readUTF8File(*path);
}

std::optional<std::string> CRVNCommon::htmlWithContent(std::string_view content) {
  auto base = htmlStringForTemplateWithName("base");
  if (!base) return std::nullopt;
  // The template is a format with one text argument: its first "%@" takes the
  // content and "%%" stands for "%". Other directives stay as written, so
  // the template can never read arguments that are not there.
  std::string html;
  bool placed = false;
  for (size_t i = 0; i < base->size(); ++i) {
    if ((*base)[i] == '%' && i + 1 < base->size()) {
      char next = (*base)[i + 1];
      if (next == '%') {
        html += '%';
        ++i;
        continue;
      }
      if (next == '@' && !placed) {
        html.append(content);
        placed = true;
        ++i;
        continue;
      }
    }
    html += (*base)[i];
  }
  return html;
}

std::string CRVNURLQueryEncode(std::string_view text) { return percentEncode(text, UrlCharacterSet::UrlQueryAllowed); }

}  // namespace crvn
