#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/values/Value.h"

namespace crvn {

// Additions to lists, in the forms the capability database, the media model
// and the drivers use them.

template <class T, class F>
void forEach(const std::vector<T>& array, F&& callback) {
  for (const T& element : array) callback(element);
}

// The callback's results in order; none (not an empty list) for an empty
// list. A callback that may give "nothing" returns a Value (null) or an
// optional, which stands in the result as it is.
template <class T, class F>
auto select(const std::vector<T>& array, F&& callback)
    -> std::optional<std::vector<std::decay_t<std::invoke_result_t<F&, const T&>>>> {
  if (array.empty()) return std::nullopt;
  std::vector<std::decay_t<std::invoke_result_t<F&, const T&>>> result;
  result.reserve(array.size());
  for (const T& element : array) result.push_back(callback(element));
  return result;
}

// The elements the callback keeps, in order; none for an empty list.
template <class T, class F>
std::optional<std::vector<T>> where(const std::vector<T>& array, F&& callback) {
  if (array.empty()) return std::nullopt;
  std::vector<T> result;
  for (const T& element : array)
    if (callback(element)) result.push_back(element);
  return result;
}

// The first element the callback keeps, or none.
template <class T, class F>
std::optional<T> singleOrDefault(const std::vector<T>& array, F&& callback) {
  for (const T& element : array)
    if (callback(element)) return element;
  return std::nullopt;
}

// True when some text of `strings` equals some element.
bool containsStringFromArray(const std::vector<std::string>& array, const std::vector<std::string>& strings);
bool containsStringFromArray(const Array& array, const std::vector<std::string>& strings);

// Case-sensitive: an equal element; otherwise an element equal under case folding.
bool containsNSString(const std::vector<std::string>& array, std::string_view text, bool caseSensitive);
bool containsNSString(const Array& array, std::string_view text, bool caseSensitive);

// The elements taken as ICU patterns: the first, in list order, that matches
// somewhere in the text; none when none does.
std::optional<std::string> firstRegexMatchingString(const std::vector<std::string>& array, std::string_view text);
std::optional<std::string> firstRegexMatchingString(const Array& array, std::string_view text);

// ("a", "b"): each element's description in double quotes; "()" when empty.
std::string descriptionsOfItemsInOneLine(const std::vector<std::string>& array);
std::string descriptionsOfItemsInOneLine(const Array& array);

// The text a value shows in logs: a text as it is, numbers in decimal, other
// values as compact JSON.
std::string descriptionOfValue(const Value& value);

}  // namespace crvn
