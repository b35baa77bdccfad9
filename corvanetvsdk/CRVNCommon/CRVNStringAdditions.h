#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crvn {

// Additions to texts (UTF-8) that the device layer uses for matching and
// escaping. Case-insensitive comparisons use Unicode full case folding.

// True when `text` occurs in `receiver`; an empty `text` never occurs.
bool containsString(std::string_view receiver, std::string_view text, bool caseSensitive);
// True when both texts are equal under case folding.
bool caseInsensitiveEquals(std::string_view a, std::string_view b);

// Replaces each target by the replacement of the same index, pair after pair,
// each pair working on the result of the earlier ones. Refuses (logs, and
// asserts in debug builds) when either list is empty or their lengths differ.
std::optional<std::string> stringByReplacingOccurrencesOfStrings(std::string_view receiver,
                                                                 const std::vector<std::string>& targets,
                                                                 const std::vector<std::string>& replacements);
// Every occurrence of `target` replaced; an empty target changes nothing.
std::string stringByReplacingOccurrencesOfString(std::string_view receiver, std::string_view target,
                                                 std::string_view replacement);

// Decodes existing percent escapes, then escapes again what may not stand in
// a URL, so that an escaped text is not escaped twice. None when the escapes
// do not decode to UTF-8.
std::optional<std::string> stringByURLEncoding(std::string_view receiver);
// Decodes percent escapes; none when they are malformed or not UTF-8.
std::optional<std::string> stringByURLDecoding(std::string_view receiver);

// "&" → "&amp;" and back; nothing else is touched. This is not XML escaping:
// never use it to build XML.
std::string stringByXMLBracketsEncoding(std::string_view receiver);
std::string stringByXMLBracketsDecoding(std::string_view receiver);

// Two ways of dropping markup: the first replaces every tag by a blank, the
// second keeps the text between tags, each stretch followed by a blank. Both
// trim white space at the ends.
std::string stringByRemovingHTMLTags(std::string_view html);
std::string stringByRemovingHTMLTags2(std::string_view html);

// UTF-8 helpers.
bool isValidUTF8(std::string_view text);
// Number of code points of a valid UTF-8 text.
size_t utf8Length(std::string_view text);
// The first `count` code points of a valid UTF-8 text.
std::string utf8Prefix(std::string_view text, size_t count);

}  // namespace crvn
