#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNHostAlertSink.h"
#include "platform/values/Value.h"

namespace crvn {

// Small stateless services of the device layer. Every operation may be
// called from any thread.
class CRVNCommon {
 public:
  static constexpr const char* kClassName = "CRVNCommon";

  // On when the process environment holds the variable with the value "1" or "YES".
  static bool EnvironmentVariableEnabled(const char* name);

  // The MIME type by the name's suffix (case-insensitive), else "application/octet-stream".
  static std::string GetMIMETypeForFileAtPath(std::string_view path);

  // The HTTP date text ("Sun, 06 Nov 1994 08:49:37 GMT"), in English and GMT
  // whatever the process locale.
  static std::string dateAsString(const Date& date);

  // Logs the prefix, a line break and the data as UTF-8 ("(null)" when it is not UTF-8).
  static void logDataContents(const Data& data, std::string_view prefix);
  // A header block is logged with each line cut to kMaxLoggedHeaderLineBytes
  // and the whole to kMaxLoggedHeaderBytes: a television's headers stay
  // whole, and a peer's huge path or headers cost the log a few hundred bytes.
  static constexpr size_t kMaxLoggedHeaderLineBytes = 192;
  static constexpr size_t kMaxLoggedHeaderBytes = 640;
  // Logs a request's or response's header block as logDataContents does,
  // cut as above.
  static void logHeaderBlock(std::string_view block, std::string_view prefix);

  // Offers the alert to the host: nothing more when it answers
  // showSDKAlertForType with YES, else alertFromSDK when it answers that.
  // The last three arguments are not passed on.
  static void showAlertWithType(int32_t type, const std::string& title, const std::string& message,
                                const void* delegate = nullptr, std::string_view cancelButton = {},
                                const std::vector<std::string>& otherButtons = {});
  // The same, with what the alert is about.
  static void showAlertWithType(int32_t type, const std::string& title, const std::string& message,
                                const CRVNAlertSubject& subject);
  // Installed by the core; none drops alerts.
  static void setHostAlertSink(std::shared_ptr<CRVNHostAlertSink> sink);

  // "-1:15", "0:59", "1:01:01", "1d 1:01:01"; the value is cut to whole seconds.
  static std::string GetFormattedTimeInterval(double seconds);
  // "h:mm:ss" (three integers separated by ":" or blanks) in seconds; 0 otherwise.
  static double GetTimeIntervalFromFormattedString(std::string_view text);
  static std::string DurationString(uint64_t seconds);
  static std::string DurationString(uint64_t seconds, bool format);
  static std::string DurationString(uint64_t seconds, bool format, std::string_view prefix);
  // "1.50KB": steps of 1024 with the prefixes K, M, G, T, P, E, Z, Y.
  static std::string BitsBytesToHumanReadable(int64_t count, std::string_view unit);

  // The machine identifier of the operating system ("x86_64").
  static std::string GetDeviceIdentifier();
  // A model name for the old handheld identifiers, else the identifier.
  static std::string GetDeviceName();
  static std::string GetDeviceName(const std::string& identifier);
  static std::string GetShortDeviceName();
  static std::optional<Dict> GetDeviceInfo();

  // The current renderer's friendly name up to the first blank, ":" or ";",
  // or none without a current device.
  static std::optional<std::string> GetShortRendererName();
  // Installed by the renderer registry: the current device's friendly name.
  static void setCurrentRendererNameProvider(std::function<std::optional<std::string>()> provider);

  static std::filesystem::path GetAppDocumentsDirectory();
  // Computed once per process.
  static std::filesystem::path documentsDirectoryPath();

  // The UTF-8 text of the resource "<name>.html", or none.
  static std::optional<std::string> htmlStringForTemplateWithName(const std::string& name);
  // The template "base" with its "%@" replaced by the content; none without the template.
  static std::optional<std::string> htmlWithContent(std::string_view content);

 private:
  CRVNCommon() = default;
  // The sender of the class's log lines.
  static const CRVNCommon* classObject();
  // The prefix, a line break and the text ("(null)" when it is not UTF-8).
  static std::string contentsEntry(std::string_view text, std::string_view prefix);
};

// Percent-encodes every byte outside the characters a URL query may hold.
std::string CRVNURLQueryEncode(std::string_view text);

// True for no value or a null value.
inline bool CRVNIsNullOrNSNull(const Value* object) { return !object || object->isNull(); }
inline bool CRVNIsNullOrNSNull(const Value& object) { return object.isNull(); }

}  // namespace crvn
