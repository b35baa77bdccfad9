#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace crvn {

// printf-style formatting into a string (the design's format strings, with
// "%@" written as "%s").
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The longest start of the text of at most `maxBytes` bytes that ends at a
// UTF-8 character boundary.
std::string_view cutAtCharacter(std::string_view text, size_t maxBytes);

// A text as one line of the log: line breaks and the other control
// characters, the characters that change the direction of text on screen,
// those that show nothing and the blanks other than U+0020 (as shownText
// names them), and bytes that are not UTF-8 are written as escapes ("\n",
// "\x1b", "\u202e", "\u00a0"), so that no text a peer supplies can forge a
// line of the log or hide, reorder or disguise what a reader of the log or
// of a terminal sees. Tabs stay.
std::string escapedForLog(std::string_view text);

// A text a peer supplied (a device's name, its error text), as the windows show it: on one line, without
// control characters, without those that change the direction of text and without those that show nothing
// (format characters such as U+200B, U+2060, U+FEFF, U+00AD, and the other default-ignorable ones), with
// which a name could turn the text around it or pass itself off as another device's; but with what a name
// needs to show as meant: U+FE0F after an emoji, a joiner between two emoji, and the joiners that Indic and
// Arabic scripts need (IDNA's CONTEXTJ rules). A tab or line break, or a run of them, leaves one space, so
// that words stay apart; the other blanks (U+00A0, U+2000 to U+200A, U+202F, U+205F, U+3000, U+2800) show as
// a space. No blank at either end, so that a name cannot look like another yet sort before it. A byte that
// is not UTF-8 shows as U+FFFD. Composed (NFC), so that two texts shown alike are equal.
std::string shownText(std::string_view text);

// A name as a person reads it, to tell whether two names read alike: its
// shown text without the joiners and selectors kept there, with one space
// for each run of blanks; composed (NFC). Not for showing: it takes a
// joined emoji or an Indic conjunct apart.
std::string nameAsRead(std::string_view text);

// The keys under which names a person may take for one another are equal:
// nameAsRead, in its compatibility form (NFKC: full-width and other variant
// letters as the plain ones), mapped to Unicode's confusable skeleton (UTS
// #39: a Cyrillic "о" or a Greek "Β" as the Latin letter it looks like) with
// case folded; first folded, then mapped, so that "LIVING" reads as "Living"
// (an "I" looks like an "l", an "i" does not), and the other way round, so
// that a Cyrillic "Т" reads as a "T" (its lower case "т" looks like no Latin
// letter). Two names read alike when their first keys or their second keys
// are equal. Not for showing: "Room" reads "roorn".
std::array<std::string, 2> confusableSkeletons(std::string_view text);

// Text a peer supplied (a path, a header, a URL), as a log line may carry it:
// up to `maxBytes`, cut at a UTF-8 character boundary and marked with how
// much was left out, so that no peer decides how long our log lines are.
inline constexpr size_t kMaxLoggedPeerTextBytes = 128;
std::string clippedForLog(std::string_view text, size_t maxBytes = kMaxLoggedPeerTextBytes);

// Peer text that an earlier line about the same request already carried:
// whole when it is short enough to have been carried whole there, else only
// its first kMaxRepeatedPeerTextBytes, enough to tell the lines apart.
inline constexpr size_t kMaxRepeatedPeerTextBytes = 32;
std::string repeatedForLog(std::string_view text);

// Lines a peer supplied (a header block): each line cut as clippedForLog
// does to `maxLineBytes` (its line break kept), and the lines that would take
// the text past `maxBytes` left out, with how many bytes they held.
std::string clippedLinesForLog(std::string_view text, size_t maxLineBytes, size_t maxBytes);

}  // namespace crvn
