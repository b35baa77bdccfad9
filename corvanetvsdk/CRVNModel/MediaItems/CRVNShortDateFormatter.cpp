#include "corvanetvsdk/CRVNModel/MediaItems/CRVNShortDateFormatter.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <chrono>
#include <memory>
#include <vector>

namespace crvn {

namespace {

struct FormatCloser {
  void operator()(UDateFormat* format) const { udat_close(format); }
};
using FormatHandle = std::unique_ptr<UDateFormat, FormatCloser>;

FormatHandle openShortStyle() {
  UErrorCode status = U_ZERO_ERROR;
  FormatHandle format(udat_open(UDAT_NONE, UDAT_SHORT, nullptr, nullptr, -1, nullptr, -1, &status));
  return U_SUCCESS(status) ? std::move(format) : nullptr;
}

}  // namespace

std::string CRVNShortDateFormatter::stringFromDate(const Date& date) {
  FormatHandle format = openShortStyle();
  if (!format) return "";
  using namespace std::chrono;
  UDate millis = double(duration_cast<milliseconds>(date.time.time_since_epoch()).count());
  UErrorCode status = U_ZERO_ERROR;
  UChar text[128];
  int32_t length = udat_format(format.get(), millis, text, 128, nullptr, &status);
  if (U_FAILURE(status) || length > 128) return "";
  char utf8[512];
  int32_t utf8Length = 0;
  u_strToUTF8(utf8, sizeof utf8, &utf8Length, text, length, &status);
  if (U_FAILURE(status) || utf8Length > int32_t(sizeof utf8)) return "";
  return std::string(utf8, size_t(utf8Length));
}

std::optional<Date> CRVNShortDateFormatter::dateFromString(std::string_view text) {
  if (text.size() > 256) return std::nullopt;
  FormatHandle format = openShortStyle();
  if (!format) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::vector<UChar> utf16(text.size() + 1);
  int32_t length = 0;
  u_strFromUTF8(utf16.data(), int32_t(utf16.size()), &length, text.data(), int32_t(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  int32_t position = 0;
  UDate millis = udat_parse(format.get(), utf16.data(), length, &position, &status);
  // A date must take the whole text, as a date formatter reads it.
  if (U_FAILURE(status) || position != length) return std::nullopt;
  // Dates hold nanoseconds since 1970 in 64 bits: about 292 years either side.
  if (!(millis > -9.2e12 && millis < 9.2e12)) return std::nullopt;
  using namespace std::chrono;
  return Date{system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(int64_t(millis))))};
}

}  // namespace crvn
