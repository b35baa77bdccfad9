#include "corvanetvsdk/CRVNCommon/CRVNStringAdditions.h"

#include <unicode/ustring.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cassert>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/net/UrlEncoding.h"

namespace crvn {

namespace {

// The text case-folded as UTF-16; invalid bytes read as U+FFFD.
std::u16string folded(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), int32_t(text.size()), 0xFFFD, nullptr, &status);
  std::u16string utf16(size_t(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), length, &length, text.data(), int32_t(text.size()), 0xFFFD, nullptr, &status);
  status = U_ZERO_ERROR;
  int32_t foldedLength = u_strFoldCase(nullptr, 0, utf16.data(), length, U_FOLD_CASE_DEFAULT, &status);
  std::u16string out(size_t(foldedLength), u'\0');
  status = U_ZERO_ERROR;
  u_strFoldCase(out.data(), foldedLength, utf16.data(), length, U_FOLD_CASE_DEFAULT, &status);
  return out;
}

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && isTrimmed(text[begin])) ++begin;
  while (end > begin && isTrimmed(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

bool containsString(std::string_view receiver, std::string_view text, bool caseSensitive) {
  if (text.empty()) return false;
  if (caseSensitive) return receiver.find(text) != std::string_view::npos;
  std::u16string needle = folded(text);
  return !needle.empty() && folded(receiver).find(needle) != std::u16string::npos;
}

bool caseInsensitiveEquals(std::string_view a, std::string_view b) {
  // Two ASCII texts fold by A-Z alone; ICU only for the others (content
  // types are looked up this way for every request a server answers).
  const auto isASCII = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  if (!isASCII(a) || !isASCII(b)) return folded(a) == folded(b);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> stringByReplacingOccurrencesOfStrings(std::string_view receiver,
                                                                 const std::vector<std::string>& targets,
                                                                 const std::vector<std::string>& replacements) {
  if (targets.empty() || replacements.empty() || targets.size() != replacements.size()) {
    CRVNLog(nullptr, "The targets and replacements arrays lengths don't match");
    assert(false && "The targets and replacements arrays lengths don't match");
    return std::nullopt;
  }
  std::string result(receiver);
  for (size_t i = 0; i < targets.size(); ++i)
    result = stringByReplacingOccurrencesOfString(result, targets[i], replacements[i]);
  return result;
}

std::string stringByReplacingOccurrencesOfString(std::string_view receiver, std::string_view target,
                                                 std::string_view replacement) {
  if (target.empty()) return std::string(receiver);
  std::string out;
  size_t from = 0;
  for (size_t at; (at = receiver.find(target, from)) != std::string_view::npos; from = at + target.size()) {
    out.append(receiver.substr(from, at - from));
    out.append(replacement);
  }
  out.append(receiver.substr(from));
  return out;
}

std::optional<std::string> stringByURLEncoding(std::string_view receiver) {
  auto decoded = stringByURLDecoding(receiver);
  if (!decoded) return std::nullopt;
  return percentEncode(*decoded, UrlCharacterSet::Legacy);
}

std::optional<std::string> stringByURLDecoding(std::string_view receiver) {
  auto decoded = percentDecode(receiver);
  if (!decoded || !isValidUTF8(*decoded)) return std::nullopt;
  return decoded;
}

std::string stringByXMLBracketsEncoding(std::string_view receiver) {
  return stringByReplacingOccurrencesOfString(receiver, "&", "&amp;");
}

std::string stringByXMLBracketsDecoding(std::string_view receiver) {
  return stringByReplacingOccurrencesOfString(receiver, "&amp;", "&");
}

std::string stringByRemovingHTMLTags(std::string_view html) {
  // The tags are found in the original text and replaced in the copy.
  std::string result(html);
  size_t position = 0;
  for (;;) {
    size_t open = html.find('<', position);
    if (open == std::string_view::npos) break;
    size_t close = html.find('>', open);
    if (close == std::string_view::npos) break;
    result = stringByReplacingOccurrencesOfString(result, html.substr(open, close - open + 1), " ");
    position = close;
  }
  return trimmed(result);
}

std::string stringByRemovingHTMLTags2(std::string_view html) {
  std::string result;
  size_t position = 0;
  while (position < html.size()) {
    size_t open = html.find('<', position);
    if (open == std::string_view::npos) open = html.size();
    if (open > position) {
      result.append(html.substr(position, open - position));
      result += ' ';
    }
    size_t close = html.find('>', open);
    position = close == std::string_view::npos ? html.size() : close + 1;
  }
  return trimmed(result);
}

bool isValidUTF8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = int32_t(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

size_t utf8Length(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

std::string utf8Prefix(std::string_view text, size_t count) {
  size_t end = 0;
  for (size_t seen = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count) break;
  }
  return std::string(text.substr(0, end));
}

}  // namespace crvn
