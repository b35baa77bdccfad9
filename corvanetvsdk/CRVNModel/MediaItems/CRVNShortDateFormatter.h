#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/values/Value.h"

namespace crvn {

// Dates in the short date style of the user's locale and time zone (ICU),
// the form in which media items show their date and in which old archives
// stored it as text.
class CRVNShortDateFormatter {
 public:
  static std::string stringFromDate(const Date& date);
  // Nothing for a text that is not a date in that style.
  static std::optional<Date> dateFromString(std::string_view text);
};

}  // namespace crvn
