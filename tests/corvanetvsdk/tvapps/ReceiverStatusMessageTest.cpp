#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "corvanetvsdk/tvapps/ReceiverInstruction.h"
#include "corvanetvsdk/tvapps/ReceiverPlaybackState.h"
#include "corvanetvsdk/tvapps/ReceiverStatusMessage.h"
#include "platform/values/Json.h"

using namespace crvn;

namespace {

struct ParseCase {
  std::string name;
  std::string text;
  std::optional<std::string> uuid;
  std::optional<std::string> host;
  bool hasMessage;
  std::optional<std::string> status = std::nullopt;
  std::optional<double> position = std::nullopt;
  std::optional<int64_t> tier = std::nullopt;
  std::optional<bool> isCMAF = std::nullopt;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ReceiverStatusMessageTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ReceiverStatusMessageTest, ReadsTypedValuesOnly) {
  const ParseCase& c = GetParam();
  const auto parsed = ReceiverStatusMessage::parse(c.text);
  EXPECT_EQ(parsed.uuid, c.uuid);
  EXPECT_EQ(parsed.host, c.host);
  ASSERT_EQ(parsed.message.has_value(), c.hasMessage);
  if (!parsed.message) return;
  EXPECT_EQ(ReceiverStatusMessage::status(*parsed.message), c.status);
  EXPECT_EQ(ReceiverStatusMessage::position(*parsed.message), c.position);
  EXPECT_EQ(ReceiverStatusMessage::tier(*parsed.message), c.tier);
  EXPECT_EQ(ReceiverStatusMessage::isCMAF(*parsed.message), c.isCMAF);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ReceiverStatusMessageTest, testing::Values(
    ParseCase{"Full", R"({"uuid":"10.0.0.2","host":"10.0.0.2","message":{"status":"playing","position":12.5,"tier":3,"isCMAF":true}})",
              "10.0.0.2", "10.0.0.2", true, "playing", 12.5, 3, true},
    ParseCase{"IntegerPosition", R"({"uuid":"u","message":{"position":7}})", "u", std::nullopt, true, std::nullopt, 7.0, std::nullopt, std::nullopt},
    ParseCase{"WrongTypesCountAsAbsent", R"({"uuid":5,"host":["h"],"message":{"status":1,"position":"3","tier":2.5,"isCMAF":"true"}})",
              std::nullopt, std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    ParseCase{"BooleanIsNoNumber", R"({"message":{"position":true,"tier":false}})", std::nullopt, std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    ParseCase{"MessageNotAnObject", R"({"uuid":"u","message":"playing"})", "u", std::nullopt, false},
    ParseCase{"NotJSON", "__ping__", std::nullopt, std::nullopt, false},
    ParseCase{"TopLevelArray", R"([{"uuid":"u"}])", std::nullopt, std::nullopt, false},
    ParseCase{"Truncated", R"({"uuid":"u","message":{"status":"playing")", std::nullopt, std::nullopt, false},
    ParseCase{"Empty", "", std::nullopt, std::nullopt, false}));
// clang-format on

TEST(ReceiverPlaybackStateTest, StatusStringsNameTheStates) {
  const std::pair<const char*, int> known[] = {{"none", 0},      {"ready", 1},  {"playing", 2},
                                               {"buffering", 3}, {"paused", 4}, {"finished", 5},
                                               {"stopped", 6},   {"error", 7}};
  for (const auto& [status, state] : known) {
    ASSERT_TRUE(receiverPlaybackStateFromStatus(status)) << status;
    EXPECT_EQ(int(*receiverPlaybackStateFromStatus(status)), state) << status;
  }
  for (const char* other : {"", "Playing", "idle", "playing "})
    EXPECT_FALSE(receiverPlaybackStateFromStatus(other));
}

TEST(ReceiverInstructionTest, InstructionsAreCompactJSON) {
  const std::pair<Dict, const char*> cases[] = {
      {ReceiverInstruction::LOAD("http://10.0.0.1:8080/mirror", "TS"),
       R"({"instruction":"LOAD","url":"http://10.0.0.1:8080/mirror","type":"TS"})"},
      {ReceiverInstruction::LOAD("u", "video/vnd.dlna.mpeg-tts",
                                 Dict{{"orientation", "landscape"}, {"aspectRatio", "16:9"}}),
       R"({"instruction":"LOAD","url":"u","type":"video/vnd.dlna.mpeg-tts","orientation":"landscape","aspectRatio":"16:9"})"},
      {ReceiverInstruction::PLAY(), R"({"instruction":"PLAY"})"},
      {ReceiverInstruction::PAUSE(), R"({"instruction":"PAUSE"})"},
      {ReceiverInstruction::SEEK(90), R"({"instruction":"SEEK","position":90})"},
      {ReceiverInstruction::STOP(), R"({"instruction":"STOP"})"},
      {ReceiverInstruction::UPDATE(Dict{{"deviceType", "MacOS"}, {"ABTestScenario", 0}}),
       R"({"instruction":"UPDATE","deviceType":"MacOS","ABTestScenario":0})"},
      {ReceiverInstruction::fireTVPlay("http://x/y"), R"({"command":"PLAY","uri":"http://x/y"})"},
  };
  for (const auto& [instruction, text] : cases) EXPECT_EQ(writeJson(Value(instruction)), text);
}

}  // namespace
