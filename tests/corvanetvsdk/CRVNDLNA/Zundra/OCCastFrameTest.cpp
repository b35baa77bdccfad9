#include <gtest/gtest.h>

#include <string>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastFrame.h"

using namespace crvn;

namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string result;
  for (int value : values) result.push_back(static_cast<char>(value));
  return result;
}

std::string lengthDelimited(int tag, const std::string& text) {
  return bytes({tag, static_cast<int>(text.size())}) + text;
}

std::optional<OCCastFrame::Message> decode(const std::string& body) {
  return OCCastFrame::decode(reinterpret_cast<const uint8_t*>(body.data()), body.size());
}

}  // namespace

TEST(OCCastFrame, PingEncodesByteForByte) {
  const std::string frame = OCCastFrame::encode(R"({"type":"PING"})", kOCHeartbeatNamespace, "sender-0", "receiver-0");
  const std::string expected = bytes({0, 0, 0, 0x54}) + bytes({0x08, 0x00}) + lengthDelimited(0x12, "sender-0") +
                               lengthDelimited(0x1A, "receiver-0") + lengthDelimited(0x22, kOCHeartbeatNamespace) +
                               bytes({0x28, 0x00}) + lengthDelimited(0x32, R"({"type":"PING"})");
  EXPECT_EQ(frame.size(), 88u);
  EXPECT_EQ(frame, expected);
}

TEST(OCCastFrame, ConnectEncodesByteForByte) {
  const std::string frame =
      OCCastFrame::encode(R"({"type":"CONNECT"})", kOCConnectionNamespace, "sender-0", "receiver-0");
  const std::string expected = bytes({0, 0, 0, 88}) + bytes({0x08, 0x00}) + lengthDelimited(0x12, "sender-0") +
                               lengthDelimited(0x1A, "receiver-0") + lengthDelimited(0x22, kOCConnectionNamespace) +
                               bytes({0x28, 0x00}) + lengthDelimited(0x32, R"({"type":"CONNECT"})");
  EXPECT_EQ(frame.size(), 92u);
  EXPECT_EQ(frame, expected);
}

TEST(OCCastFrame, EmptyPayloadStillCarriesField6) {
  const std::string frame = OCCastFrame::encode("", "ns", "a", "b");
  EXPECT_EQ(frame.substr(frame.size() - 2), bytes({0x32, 0x00}));
}

TEST(OCCastFrame, LengthIsBigEndian) {
  // A 300-byte message: the fixed fields take 2+3+3+4+2 = 14 bytes, the payload field 3 + text.
  const std::string frame = OCCastFrame::encode(std::string(283, 'x'), "ns", "a", "b");
  ASSERT_EQ(frame.size(), 304u);
  EXPECT_EQ(frame.substr(0, 4), bytes({0, 0, 1, 0x2C}));
}

TEST(OCCastFrame, DecodesItsOwnEncoding) {
  const std::string frame = OCCastFrame::encode(R"({"a":1})", "urn:x-cast:test", "s", "d");
  auto message = decode(frame.substr(4));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->namespace_, "urn:x-cast:test");
  EXPECT_EQ(message->payloadUtf8, R"({"a":1})");
}

TEST(OCCastFrame, BinaryPayloadReadsAsEmptyText) {
  const std::string body = bytes({0x08, 0x00}) + lengthDelimited(0x12, "s") + lengthDelimited(0x1A, "d") +
                           lengthDelimited(0x22, "ns") + bytes({0x28, 0x01}) + lengthDelimited(0x3A, "\x01\x02");
  auto message = decode(body);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->namespace_, "ns");
  EXPECT_EQ(message->payloadUtf8, "");
}

TEST(OCCastFrame, UnknownFieldIsSkipped) {
  const std::string body = bytes({0x08, 0x00}) + lengthDelimited(0x12, "s") + lengthDelimited(0x1A, "d") +
                           lengthDelimited(0x22, "ns") + bytes({0x28, 0x00}) + lengthDelimited(0x32, "{}") +
                           lengthDelimited(0x4A, "extra") + bytes({0x50, 0x07});
  auto message = decode(body);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->namespace_, "ns");
  EXPECT_EQ(message->payloadUtf8, "{}");
}

TEST(OCCastFrame, UnknownProtocolVersionStillDecodesTheRest) {
  const std::string body = bytes({0x08, 0x01}) + lengthDelimited(0x12, "s") + lengthDelimited(0x1A, "d") +
                           lengthDelimited(0x22, "ns") + bytes({0x28, 0x00}) + lengthDelimited(0x32, "{}");
  auto message = decode(body);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->namespace_, "ns");
  EXPECT_EQ(message->payloadUtf8, "{}");
}

TEST(OCCastFrame, LaterFieldReplacesEarlier) {
  const std::string body = lengthDelimited(0x22, "first") + lengthDelimited(0x22, "second");
  auto message = decode(body);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->namespace_, "second");
}

TEST(OCCastFrame, LengthPastTheEndFailsToDecode) {
  EXPECT_FALSE(decode(bytes({0x22, 0x10}) + "short"));
  EXPECT_FALSE(decode(bytes({0x08, 0xFF})));
}
