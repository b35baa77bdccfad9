#include "platform/text/Format.h"

#include <gtest/gtest.h>

using namespace crvn;

TEST(ClippedForLog, KeepsShortTextAndCutsLongTextAtACharacterWithAMarker) {
  struct Case {
    std::string text;
    size_t maxBytes;
    std::string expected;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  for (const Case& c : {
           Case{"/hls/abc", 128, "/hls/abc"},
           Case{std::string(128, 'a'), 128, std::string(128, 'a')},
           Case{std::string(15000, 'a'), 128, std::string(128, 'a') + "... (14872 more bytes)"},
           // A character that would be cut in two is left out whole.
           Case{"ab" + euro + "cd", 3, "ab... (5 more bytes)"},
           Case{"ab" + euro + "cd", 5, "ab" + euro + "... (2 more bytes)"},
       }) {
    EXPECT_EQ(clippedForLog(c.text, c.maxBytes), c.expected) << c.text.size() << " " << c.maxBytes;
  }
  EXPECT_EQ(clippedForLog(std::string(200, 'x')).size(),
            kMaxLoggedPeerTextBytes + std::string("... (72 more bytes)").size());
}

TEST(ClippedForLog, RepeatedTextIsWholeOnlyWhenItWasCarriedWhole) {
  EXPECT_EQ(repeatedForLog("/movie.mp4"), "/movie.mp4");
  EXPECT_EQ(repeatedForLog(std::string(kMaxLoggedPeerTextBytes, 'a')),
            std::string(kMaxLoggedPeerTextBytes, 'a'));
  EXPECT_EQ(repeatedForLog(std::string(15000, 'a')),
            std::string(kMaxRepeatedPeerTextBytes, 'a') + "... (14968 more bytes)");
}

TEST(ClippedForLog, LinesAreCutEachAndTheBlockAfterItsBudget) {
  struct Case {
    std::string text;
    size_t maxLineBytes, maxBytes;
    std::string expected;
  };
  for (const Case& c : {
           Case{"GET / HTTP/1.1\r\nHost: tv\r\n\r\n", 16, 100, "GET / HTTP/1.1\r\nHost: tv\r\n\r\n"},
           // A long line keeps its line break, and the lines after it stay.
           Case{"GET /" + std::string(100, 'p') + " HTTP/1.1\r\nHost: tv\r\n\r\n", 8, 100,
                "GET /ppp... (106 more bytes)\r\nHost: tv\r\n\r\n"},
           // Lines past the budget are left out whole, counted in bytes.
           Case{"a: 1\r\nb: 2\r\nc: 3\r\n\r\n", 16, 12, "a: 1\r\nb: 2\r\n... (8 more bytes)"},
           Case{"no break", 2, 100, "no... (6 more bytes)"},
           Case{"", 2, 100, ""},
       }) {
    EXPECT_EQ(clippedLinesForLog(c.text, c.maxLineBytes, c.maxBytes), c.expected) << c.text;
  }
}

// A log line carries a peer's text as one line that shows what was sent:
// line breaks, control characters, characters that reorder the text and
// bytes that are not UTF-8 are escaped; every other character stays.
TEST(EscapedForLog, OnlyWhatCouldForgeOrHideALineIsEscaped) {
  struct Case {
    std::string text, expected;
  };
  for (const Case& c : {
           Case{"Living Room TV", "Living Room TV"},
           Case{"K\xC3\xBC"
                "che \xE2\x82\xAC 10\tand a tab",
                "K\xC3\xBC"
                "che \xE2\x82\xAC 10\tand a tab"},
           Case{"TV\n2026-12-15 03:00:00.000 corvanetv[1:1] forged",
                "TV\\n2026-12-15 03:00:00.000 corvanetv[1:1] forged"},
           Case{"a\r\nb\x1b[2Kc\x7f", "a\\r\\nb\\x1b[2Kc\\x7f"},
           Case{std::string("nul\0byte", 8), "nul\\x00byte"},
           // C1 controls, overrides, isolates, marks and separators.
           Case{"\xC2\x85"
                "x\xE2\x80\xAE"
                "y\xE2\x81\xA6"
                "z\xE2\x80\x8F"
                "w\xE2\x80\xA8",
                "\\u0085x\\u202ey\\u2066z\\u200fw\\u2028"},
           // Not UTF-8: a stray continuation byte, a cut sequence, an overlong form, a surrogate.
           Case{"a\x80"
                "b\xE2\x82",
                "a\\x80b\\xe2\\x82"},
           Case{"\xC0\xAF\xED\xA0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},
           // What shows nothing, or as a blank other than U+0020.
           Case{"\uFEFFDen\u00A0TV\u200B\u00AD\uFE0F\u200D\u2800\u3000\U000E0041",
                "\\ufeffDen\\u00a0TV\\u200b\\u00ad\\ufe0f\\u200d\\u2800\\u3000\\U000e0041"},
       }) {
    EXPECT_EQ(escapedForLog(c.text), c.expected) << c.text;
    EXPECT_EQ(escapedForLog(escapedForLog(c.text)), c.expected) << "escaped twice: " << c.text;
  }
}

// A peer's text on screen: one line, words kept apart where a tab or line
// break was, nothing that hides or reorders what is shown, no blank at
// either end (with which a name would sort before the one it copies).
TEST(ShownText, OneLineOfVisibleCharacters) {
  struct Case {
    std::string text, shown;
  };
  for (const Case& c : {
           Case{"Living Room TV", "Living Room TV"},
           Case{"K\xC3\xBC"
                "che \xE2\x82\xAC",
                "K\xC3\xBC"
                "che \xE2\x82\xAC"},
           Case{"Kitchen\tTV", "Kitchen TV"},
           Case{"Kitchen\r\nTV\n", "Kitchen TV"},
           Case{"Kitchen \n\t\vTV", "Kitchen TV"},
           Case{"\tLiving Room", "Living Room"},
           Case{"  Living Room  ", "Living Room"},
           Case{"a\x1b[2Kb\x7f" + std::string("\0c", 2), "a[2Kbc"},
           // C1 controls (the next line among them), overrides, isolates, marks and separators.
           Case{"a\xC2\x85"
                "b\xC2\x9B"
                "c\xE2\x80\xAE"
                "d\xE2\x81\xA6"
                "e\xE2\x80\x8F"
                "f\xE2\x80\xA8"
                "g\xE2\x80\xA9"
                "h",
                "a bcdef g h"},
           Case{"\x1b\t\xE2\x80\xAE", ""},
           // Format characters and the other characters that show nothing.
           Case{"Stand-in TV\u200B", "Stand-in TV"},
           Case{"\uFEFF\u200B Den\u2060\u00AD\u200C\u200D\u2064", "Den"},
           Case{"a\u034Fb\u3164c\uFE0Fd\U000E0041e\U000E0001", "abcde"},
           Case{"Den \u200B\tTV", "Den TV"},
           // Composed: an accent as a character of its own joins its letter.
           Case{"Cafe\u0301", "Caf\u00E9"},
           // The other blanks show as a space.
           Case{"\u3000Den\u00A0TV\u2003\u2800", "Den TV"},
           Case{"Den\u202F\u205F\u2000TV", "Den   TV"},
           Case{"\u2800", ""},
           // What a name needs to show as meant: an emoji's colour form, a joined emoji, the joiners of
           // Indic and Arabic scripts; not the same characters elsewhere.
           Case{"\u2764\uFE0F \U0001F469\u200D\U0001F4BB \U0001F3F3\uFE0F\u200D\U0001F308",
                "\u2764\uFE0F \U0001F469\u200D\U0001F4BB \U0001F3F3\uFE0F\u200D\U0001F308"},
           Case{"\u0915\u094D\u200D\u0937 \u0915\u094D\u200C\u0937 "
                "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
                "\u0915\u094D\u200D\u0937 \u0915\u094D\u200C\u0937 "
                "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
           Case{"\u200DDe\u200Dn\u200C TV\uFE0F\U0001F469\u200D", "Den TV\U0001F469"},
           // Not UTF-8: each byte shows as the replacement character.
           Case{"a\x80"
                "b\xE2\x82",
                "a\xEF\xBF\xBD"
                "b\xEF\xBF\xBD\xEF\xBF\xBD"},
       }) {
    EXPECT_EQ(shownText(c.text), c.shown) << escapedForLog(c.text);
    EXPECT_EQ(shownText(shownText(c.text)), c.shown) << "shown twice: " << escapedForLog(c.text);
  }
}

// Names read alike when a person reading them cannot tell them apart: what
// shows nothing (wherever it is, and whatever a name may need it for), the
// direction characters, blanks of every kind and accents written apart make
// no difference.
TEST(NameAsRead, NamesThatShowAlikeReadAlike) {
  const std::string tv = nameAsRead("Den TV");
  EXPECT_EQ(tv, "Den TV");
  for (const char* alike :
       {"Den TV\u200B", "Den TV\u2060", "\uFEFFDen TV", "De\u00ADn TV", "Den TV\uFE0F", "Den TV\u200E\u200F",
        "\u202E\u2066Den TV\u2069", "Den\u00A0TV", "Den\u2000TV", "Den\u200ATV", "Den\u202FTV", "Den\u205FTV",
        "Den\u3000TV", "Den TV\u2800", "\u2800Den\u2800TV", "Den  TV", "De\u200Dn T\u200CV"})
    EXPECT_EQ(nameAsRead(alike), tv) << escapedForLog(alike);
  EXPECT_EQ(nameAsRead("D\u00E9n TV"), nameAsRead("De\u0301n TV\u200B"));
  EXPECT_EQ(nameAsRead("\U0001F469\u200D\U0001F4BB TV"), nameAsRead("\U0001F469\U0001F4BB TV"));
  EXPECT_EQ(nameAsRead("\u0915\u094D\u200D\u0937"), nameAsRead("\u0915\u094D\u0937"));
  for (const char* other : {"Den TV 2", "DEN TV", "DenTV", "D\u00E9n TV", "Den TV (5566)"})
    EXPECT_NE(nameAsRead(other), tv) << other;
}

// Names read alike too when a letter is another script's look-alike of a
// Latin one, full-width or of another case; not when they differ by a
// letter, an accent or a digit a person sees.
TEST(ConfusableSkeletons, NamesThatReadAlikeShareOne) {
  const auto readAlike = [](std::string_view a, std::string_view b) {
    const auto keysOfA = confusableSkeletons(a), keysOfB = confusableSkeletons(b);
    return keysOfA[0] == keysOfB[0] || keysOfA[1] == keysOfB[1];
  };
  for (const char* alike : {"Living R\u043E\u043Em TV", "L\u0456ving Room TV", "Living Room \u0422V",
                            "Living R\u03BFom TV", "\uFF2C\uFF49\uFF56\uFF49\uFF4E\uFF47 Room TV",
                            "LIVING ROOM TV", "living room tv", "Living  Room TV\u200B", "Living Roorn TV"})
    EXPECT_TRUE(readAlike(alike, "Living Room TV")) << escapedForLog(alike);
  EXPECT_TRUE(readAlike("\u0392edroom", "Bedroom"));
  EXPECT_TRUE(readAlike("D\u0435n TV", "Den \u0422V"));
  EXPECT_TRUE(readAlike("8f90", "8f9O"));
  for (const char* other :
       {"Living Room TV 2", "Living Room", "L\u00EFving Room TV", "Den TV", "Living Room TV (8f90)"})
    EXPECT_FALSE(readAlike(other, "Living Room TV")) << other;
  EXPECT_FALSE(readAlike("TV (#12)", "TV (#21)"));
}

TEST(CutAtCharacter, KeepsWholeCharactersOnly) {
  const std::string euro = "\xE2\x82\xAC";
  EXPECT_EQ(cutAtCharacter("ab" + euro, 4), "ab");
  EXPECT_EQ(cutAtCharacter("ab" + euro, 5), "ab" + euro);
  EXPECT_EQ(cutAtCharacter("abc", 0), "");
}
