#include "corvanetvsdk/CRVNCommon/CRVNArrayAdditions.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNRegex.h"
#include "corvanetvsdk/CRVNCommon/CRVNStringAdditions.h"
#include "platform/text/Format.h"
#include "platform/values/Json.h"

namespace crvn {

namespace {
std::vector<std::string> textsOf(const Array& array) {
  std::vector<std::string> texts;
  for (const Value& element : array)
    if (const std::string* text = element.asString()) texts.push_back(*text);
  return texts;
}
}  // namespace

bool containsStringFromArray(const std::vector<std::string>& array, const std::vector<std::string>& strings) {
  return std::any_of(strings.begin(), strings.end(), [&](const std::string& text) {
    return std::find(array.begin(), array.end(), text) != array.end();
  });
}

bool containsStringFromArray(const Array& array, const std::vector<std::string>& strings) {
  return containsStringFromArray(textsOf(array), strings);
}

bool containsNSString(const std::vector<std::string>& array, std::string_view text, bool caseSensitive) {
  if (caseSensitive) return std::find(array.begin(), array.end(), text) != array.end();
  return std::any_of(array.begin(), array.end(),
                     [&](const std::string& element) { return caseInsensitiveEquals(element, text); });
}

bool containsNSString(const Array& array, std::string_view text, bool caseSensitive) {
  return containsNSString(textsOf(array), text, caseSensitive);
}

std::optional<std::string> firstRegexMatchingString(const std::vector<std::string>& array, std::string_view text) {
  for (const std::string& pattern : array)
    if (CRVNRegex::isMatchedByRegex(text, pattern)) return pattern;
  return std::nullopt;
}

std::optional<std::string> firstRegexMatchingString(const Array& array, std::string_view text) {
  return firstRegexMatchingString(textsOf(array), text);
}

std::string descriptionsOfItemsInOneLine(const std::vector<std::string>& array) {
  std::string line = "(";
  for (size_t i = 0; i < array.size(); ++i) {
    if (i) line += ", ";
    line += "\"" + array[i] + "\"";
  }
  return line + ")";
}

std::string descriptionsOfItemsInOneLine(const Array& array) {
  std::vector<std::string> descriptions;
  for (const Value& element : array) descriptions.push_back(descriptionOfValue(element));
  return descriptionsOfItemsInOneLine(descriptions);
}

std::string descriptionOfValue(const Value& value) {
  switch (value.type()) {
    case Value::Type::String: return *value.asString();
    case Value::Type::Integer: return format("%lld", static_cast<long long>(*value.asInt()));
    case Value::Type::Real: return format("%g", *value.asDouble());
    case Value::Type::Bool: return *value.asBool() ? "1" : "0";
    case Value::Type::Null: return "<null>";
    default: return writeJson(value).value_or("");
  }
}

}  // namespace crvn
