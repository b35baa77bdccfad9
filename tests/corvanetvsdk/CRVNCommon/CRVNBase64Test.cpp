#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNCommon/CRVNBase64.h"

using namespace crvn;

namespace {
Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }
}  // namespace

TEST(CRVNBase64Test, Rfc4648VectorsEncodeAndDecode) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(CRVNBase64::encode(bytes(plain)), encoded) << plain;
    EXPECT_EQ(CRVNBase64::decode(std::string_view(encoded)), bytes(plain)) << encoded;
  }
  Data all(256);
  for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
  std::string encoded = CRVNBase64::encode(all);
  EXPECT_EQ(encoded.size(), 344u);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
  EXPECT_EQ(encoded.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(CRVNBase64::decode(std::string_view(encoded)), all);
  EXPECT_EQ(CRVNBase64::encode(Data{0xfb, 0xff}), "+/8=");
  EXPECT_EQ(CRVNBase64::encode(nullptr, 3), "");
}

TEST(CRVNBase64Test, DecodingRefusesMissingNonAsciiAndLengthsNotAMultipleOfFour) {
  EXPECT_FALSE(CRVNBase64::decode(std::nullopt));
  EXPECT_FALSE(CRVNBase64::decode(std::string_view("Zm9vY")));  // five characters
  EXPECT_FALSE(CRVNBase64::decode(std::string_view("Zm9")));
  EXPECT_FALSE(CRVNBase64::decode(std::string_view("Zm\xc3\xa9")));
  EXPECT_EQ(CRVNBase64::decode(std::string_view("")), Data());
  EXPECT_EQ(CRVNBase64::decode(nullptr, 0), Data());
}

TEST(CRVNBase64Test, DecodingQuirks) {
  const struct {
    const char* text;
    Data expected;
  } cases[] = {
      // Unknown characters are zero bits, not skipped: "Zm9v" with "*" for "v".
      {"Zm9*", Data{'f', 'o', 0x40}},
      // Every trailing "=" goes, even past the padding: 2 characters give 1 byte.
      {"Zg======", Data{'f'}},
      // "=" inside the text is an unknown character.
      {"Zg==Zm8=", Data{'f', 0x00, 0x00, 'f', 'o'}},
      // A lone last character gives no byte of its own.
      {"Zm9vY===", Data{'f', 'o', 'o'}},
      // Line breaks are characters too: counted, and read as zero bits.
      {"Zm9v\nZg=", Data{'f', 'o', 'o', 0x01, 0x98}},
      {"====", Data()},
  };
  for (const auto& c : cases) EXPECT_EQ(CRVNBase64::decode(std::string_view(c.text)), c.expected) << c.text;
}
