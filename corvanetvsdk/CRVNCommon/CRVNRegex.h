#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crvn {

// One match of a regular expression in a UTF-8 text.
struct CRVNRegexMatch {
  std::string text;        // the whole match
  size_t location = 0;     // byte offset of the match in the text
  // Capture groups 1..n; none for a group that took no part in the match.
  std::vector<std::optional<std::string>> groups;
};

// ICU regular expressions over UTF-8 texts. Patterns are ICU patterns; they
// often come from downloaded documents, so every match runs under a time and
// a backtracking-stack limit. A pattern that does not compile, or a match
// that hits a limit, is logged and answers "no match" (or none).
// Invalid UTF-8 in a text is read as U+FFFD.
class CRVNRegex {
 public:
  static constexpr const char* kClassName = "CRVNRegex";
  // ICU match-engine steps (each of the order of a millisecond) and bytes.
  static constexpr int kTimeLimit = 200;
  static constexpr int kStackLimit = 1 << 20;

  // True when the pattern matches somewhere in the text.
  static bool isMatchedByRegex(std::string_view text, std::string_view pattern, bool caseInsensitive = false);
  static std::optional<CRVNRegexMatch> firstMatch(std::string_view text, std::string_view pattern,
                                                 bool caseInsensitive = false);
  // Every non-overlapping match, in order.
  static std::vector<CRVNRegexMatch> allMatches(std::string_view text, std::string_view pattern,
                                                bool caseInsensitive = false);
  // Replaces every match; "$1" in the replacement stands for group 1, "\$" for
  // a dollar sign. None when the pattern or the replacement is invalid.
  static std::optional<std::string> replaceAll(std::string_view text, std::string_view pattern,
                                               std::string_view replacement, bool caseInsensitive = false);
};

}  // namespace crvn
