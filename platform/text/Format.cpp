#include "platform/text/Format.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

namespace crvn {

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (size > 0) {
    out.resize(size_t(size));
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  }
  va_end(args);
  return out;
}

std::string_view cutAtCharacter(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of the text and
// its code point, or 0 when the text does not start with one.
size_t utf8Sequence(std::string_view text, char32_t& codePoint) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  return codePoint < minimum || surrogate || codePoint > 0x10FFFF ? 0 : length;
}

// Characters that reorder the text around them on screen (embeddings,
// overrides, isolates and marks), and the line and paragraph separators.
bool changesLayout(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Characters that show nothing of their own: the format characters (zero
// width spaces and joiners, the word joiner, the byte order mark, the soft
// hyphen, tags ...) and the others a renderer may leave unseen (variation
// selectors, fillers), with which a name could pass for another.
bool invisible(char32_t c) {
  const auto point = static_cast<UChar32>(c);
  return u_charType(point) == U_FORMAT_CHAR || u_hasBinaryProperty(point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Characters that show as a blank: the spaces other than U+0020 (the no-break,
// typographic and ideographic ones) and the blank braille pattern.
bool blankLike(char32_t c) {
  return c == 0x2800 || (c != ' ' && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR);
}

constexpr char32_t kZeroWidthNonJoiner = 0x200C, kZeroWidthJoiner = 0x200D,
                   kEmojiPresentationSelector = 0xFE0F;

bool pictographic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

int joiningType(char32_t c) { return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE); }

// What came before a character in the text as shown: the last character
// kept, the last that is neither an emoji's presentation selector nor its
// skin tone, and the last that is not an Arabic mark (joining type T).
struct ShownBefore {
  char32_t last = 0, base = 0, joining = 0;
  void kept(char32_t c) {
    last = c;
    if (c != kEmojiPresentationSelector &&
        !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_MODIFIER))
      base = c;
    if (joiningType(c) != U_JT_TRANSPARENT) joining = c;
  }
};

// The first character of the text that is not an Arabic mark, or 0.
char32_t nextJoiningCharacter(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const size_t length = utf8Sequence(text.substr(at), c);
    if (length == 0) return 0;
    if (joiningType(c) != U_JT_TRANSPARENT) return c;
    at += length;
  }
  return 0;
}

// Whether an invisible character is one a name needs to show as meant: the
// presentation selector right after an emoji (its colour form), a joiner
// between two emoji (one joined emoji), a joiner or non-joiner after a
// virama, and a non-joiner between two letters that would join (IDNA's
// CONTEXTJ rules, for the Indic and Arabic scripts).
bool neededToShow(char32_t c, const ShownBefore& before, std::string_view after) {
  char32_t next = 0;
  if (!after.empty() && utf8Sequence(after, next) == 0) next = 0;
  if (c == kEmojiPresentationSelector) return before.last == before.base && pictographic(before.base);
  if (c != kZeroWidthJoiner && c != kZeroWidthNonJoiner) return false;
  if (before.last && u_getCombiningClass(static_cast<UChar32>(before.last)) == 9) return true;
  if (c == kZeroWidthJoiner) return pictographic(before.base) && pictographic(next);
  const int joinsBefore = joiningType(before.joining), joinsAfter = joiningType(nextJoiningCharacter(after));
  return (joinsBefore == U_JT_LEFT_JOINING || joinsBefore == U_JT_DUAL_JOINING) &&
         (joinsAfter == U_JT_RIGHT_JOINING || joinsAfter == U_JT_DUAL_JOINING);
}

// The text in its composed form (NFC), in which two texts that show alike
// are alike byte for byte: a letter and its accent as one character or two.
std::string composed(std::string text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return text;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  const icu::UnicodeString normal = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
  if (U_FAILURE(status)) return text;
  std::string out;
  normal.toUTF8String(out);
  return out;
}

// The program's one spoof checker, or null when ICU has no data for it. A
// checker may be read by several threads at once.
const USpoofChecker* spoofChecker() {
  static const std::unique_ptr<USpoofChecker, decltype(&uspoof_close)> checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker* opened = uspoof_open(&status);
    if (U_FAILURE(status)) {
      if (opened) uspoof_close(opened);
      opened = nullptr;
    }
    return std::unique_ptr<USpoofChecker, decltype(&uspoof_close)>(opened, &uspoof_close);
  }();
  return checker.get();
}

}  // namespace

std::string escapedForLog(std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte < 0x7F) || byte == '\t';
  });
  if (plain) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const size_t length = utf8Sequence(text.substr(at), c);
    if (length == 0) {
      out += format("\\x%02x", static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if ((c < 0x20 && c != '\t') || c == 0x7F)
      out += format("\\x%02x", static_cast<unsigned>(c));
    else if ((c >= 0x80 && c < 0xA0) || changesLayout(c) || invisible(c) || blankLike(c))
      out += format(c > 0xFFFF ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(c));
    else
      out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

std::string shownText(std::string_view text) {
  const auto isBreak = [](char32_t c) {
    return c == '\t' || (c >= '\n' && c <= '\r') || c == 0x85 || c == 0x2028 || c == 0x2029;
  };
  std::string out;
  out.reserve(text.size());
  bool spaceDue = false;
  ShownBefore before;
  for (size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const size_t length = utf8Sequence(text.substr(at), c);
    std::string_view shown = text.substr(at, length);
    at += length ? length : 1;
    if (length == 0) {
      c = 0xFFFD;
      shown = "\xEF\xBF\xBD";
    } else if (isBreak(c)) {
      spaceDue = true;
      continue;
    } else if (blankLike(c)) {
      c = ' ';
      shown = " ";
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || changesLayout(c) ||
               (invisible(c) && !neededToShow(c, before, text.substr(at)))) {
      continue;
    }
    if (spaceDue && !out.empty() && out.back() != ' ' && c != ' ') out += ' ';
    spaceDue = false;
    if (c == ' ' && out.empty()) continue;
    out.append(shown);
    before.kept(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return composed(std::move(out));
}

std::string nameAsRead(std::string_view text) {
  const std::string shown = shownText(text);
  const std::string_view rest(shown);
  std::string out;
  out.reserve(shown.size());
  for (size_t at = 0; at < rest.size();) {
    char32_t c = 0;
    const size_t length = std::max<size_t>(utf8Sequence(rest.substr(at), c), 1);
    const std::string_view piece = rest.substr(at, length);
    at += length;
    if (invisible(c) || (c == ' ' && (out.empty() || out.back() == ' '))) continue;
    out.append(piece);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return composed(std::move(out));
}

std::array<std::string, 2> confusableSkeletons(std::string_view text) {
  const std::string read = nameAsRead(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  const USpoofChecker* checker = spoofChecker();
  if (U_FAILURE(status) || !checker) return {read, read};
  const icu::UnicodeString compatible = nfkc->normalize(icu::UnicodeString::fromUTF8(read), status);
  const auto skeleton = [&](const icu::UnicodeString& from) {
    icu::UnicodeString out;
    uspoof_getSkeletonUnicodeString(checker, 0, from, out, &status);
    return out;
  };
  icu::UnicodeString folded = compatible;
  // Mapped again after folding, for the look-alikes among the lower-case letters ("m" as "rn").
  const icu::UnicodeString keys[] = {skeleton(folded.foldCase()), skeleton(skeleton(compatible).foldCase())};
  if (U_FAILURE(status)) return {read, read};
  std::array<std::string, 2> out;
  for (size_t i = 0; i < out.size(); ++i) {
    keys[i].toUTF8String(out[i]);
    out[i] = nameAsRead(out[i]);
  }
  return out;
}

std::string clippedForLog(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  const std::string_view kept = cutAtCharacter(text, maxBytes);
  return std::string(kept) + format("... (%zu more bytes)", text.size() - kept.size());
}

std::string repeatedForLog(std::string_view text) {
  return text.size() <= kMaxLoggedPeerTextBytes ? std::string(text)
                                                : clippedForLog(text, kMaxRepeatedPeerTextBytes);
}

std::string clippedLinesForLog(std::string_view text, size_t maxLineBytes, size_t maxBytes) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    const size_t newline = text.find('\n', start);
    const size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::string_view line = text.substr(start, end - start);
    const size_t breakBytes = line.ends_with("\r\n") ? 2 : line.ends_with('\n') ? 1 : 0;
    std::string clipped = clippedForLog(line.substr(0, line.size() - breakBytes), maxLineBytes);
    clipped += line.substr(line.size() - breakBytes);
    if (out.size() + clipped.size() > maxBytes)
      return out + format("... (%zu more bytes)", text.size() - start);
    out += clipped;
    start = end;
  }
  return out;
}

}  // namespace crvn
