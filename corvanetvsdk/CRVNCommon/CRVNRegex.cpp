#include "corvanetvsdk/CRVNCommon/CRVNRegex.h"

#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <memory>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

std::u16string toUTF16(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), int32_t(text.size()), 0xFFFD, nullptr, &status);
  std::u16string out(size_t(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), length, &length, text.data(), int32_t(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  return out;
}

std::string toUTF8(const UChar* text, int32_t length) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t size = 0;
  u_strToUTF8WithSub(nullptr, 0, &size, text, length, 0xFFFD, nullptr, &status);
  std::string out(size_t(size), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), size, &size, text, length, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  return out;
}

struct RegexCloser {
  void operator()(URegularExpression* regex) const { uregex_close(regex); }
};
using RegexPtr = std::unique_ptr<URegularExpression, RegexCloser>;

// A compiled pattern set on a text; the text must outlive it.
RegexPtr compile(std::string_view pattern, bool caseInsensitive, const std::u16string& text) {
  std::u16string pattern16 = toUTF16(pattern);
  UParseError parseError{};
  UErrorCode status = U_ZERO_ERROR;
  RegexPtr regex(uregex_open(pattern16.data(), int32_t(pattern16.size()), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0,
                             &parseError, &status));
  if (U_SUCCESS(status)) uregex_setTimeLimit(regex.get(), CRVNRegex::kTimeLimit, &status);
  if (U_SUCCESS(status)) uregex_setStackLimit(regex.get(), CRVNRegex::kStackLimit, &status);
  if (U_SUCCESS(status)) uregex_setText(regex.get(), text.data(), int32_t(text.size()), &status);
  if (U_FAILURE(status)) {
    CRVNLog(nullptr, format("Invalid regular expression \"%.*s\": %s", int(pattern.size()), pattern.data(),
                            u_errorName(status)));
    return nullptr;
  }
  return regex;
}

void logMatchFailure(std::string_view pattern, UErrorCode status) {
  CRVNLog(nullptr, format("Regular expression \"%.*s\" failed: %s", int(pattern.size()), pattern.data(),
                          u_errorName(status)));
}

// The current match of the regex; none when the engine reports a failure.
std::optional<CRVNRegexMatch> currentMatch(URegularExpression* regex, const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t start = uregex_start(regex, 0, &status);
  int32_t end = uregex_end(regex, 0, &status);
  int32_t groupCount = uregex_groupCount(regex, &status);
  if (U_FAILURE(status)) return std::nullopt;
  CRVNRegexMatch match;
  match.text = toUTF8(text.data() + start, end - start);
  match.location = toUTF8(text.data(), start).size();
  for (int32_t group = 1; group <= groupCount; ++group) {
    int32_t groupStart = uregex_start(regex, group, &status);
    int32_t groupEnd = uregex_end(regex, group, &status);
    if (U_FAILURE(status)) return std::nullopt;
    if (groupStart < 0)
      match.groups.emplace_back(std::nullopt);
    else
      match.groups.emplace_back(toUTF8(text.data() + groupStart, groupEnd - groupStart));
  }
  return match;
}

}  // namespace

bool CRVNRegex::isMatchedByRegex(std::string_view text, std::string_view pattern, bool caseInsensitive) {
  std::u16string text16 = toUTF16(text);
  RegexPtr regex = compile(pattern, caseInsensitive, text16);
  if (!regex) return false;
  UErrorCode status = U_ZERO_ERROR;
  bool found = uregex_find(regex.get(), 0, &status);
  if (U_FAILURE(status)) {
    logMatchFailure(pattern, status);
    return false;
  }
  return found;
}

std::optional<CRVNRegexMatch> CRVNRegex::firstMatch(std::string_view text, std::string_view pattern,
                                                    bool caseInsensitive) {
  std::u16string text16 = toUTF16(text);
  RegexPtr regex = compile(pattern, caseInsensitive, text16);
  if (!regex) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  bool found = uregex_find(regex.get(), 0, &status);
  if (U_FAILURE(status)) {
    logMatchFailure(pattern, status);
    return std::nullopt;
  }
  return found ? currentMatch(regex.get(), text16) : std::nullopt;
}

std::vector<CRVNRegexMatch> CRVNRegex::allMatches(std::string_view text, std::string_view pattern,
                                                  bool caseInsensitive) {
  std::vector<CRVNRegexMatch> matches;
  std::u16string text16 = toUTF16(text);
  RegexPtr regex = compile(pattern, caseInsensitive, text16);
  if (!regex) return matches;
  UErrorCode status = U_ZERO_ERROR;
  while (uregex_findNext(regex.get(), &status) && U_SUCCESS(status)) {
    auto match = currentMatch(regex.get(), text16);
    if (!match) break;
    matches.push_back(std::move(*match));
  }
  if (U_FAILURE(status)) logMatchFailure(pattern, status);
  return matches;
}

std::optional<std::string> CRVNRegex::replaceAll(std::string_view text, std::string_view pattern,
                                                 std::string_view replacement, bool caseInsensitive) {
  std::u16string text16 = toUTF16(text);
  RegexPtr regex = compile(pattern, caseInsensitive, text16);
  if (!regex) return std::nullopt;
  std::u16string replacement16 = toUTF16(replacement);
  UErrorCode status = U_ZERO_ERROR;
  int32_t size = uregex_replaceAll(regex.get(), replacement16.data(), int32_t(replacement16.size()), nullptr, 0,
                                   &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    logMatchFailure(pattern, status);
    return std::nullopt;
  }
  std::u16string out(size_t(size) + 1, u'\0');
  status = U_ZERO_ERROR;
  uregex_reset(regex.get(), 0, &status);
  size = uregex_replaceAll(regex.get(), replacement16.data(), int32_t(replacement16.size()), out.data(),
                           int32_t(out.size()), &status);
  if (U_FAILURE(status)) {
    logMatchFailure(pattern, status);
    return std::nullopt;
  }
  return toUTF8(out.data(), size);
}

}  // namespace crvn
