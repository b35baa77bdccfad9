#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNModel/CRVNTransportActions.h"
#include "corvanetvsdk/CRVNModel/CRVNTransportState.h"
#include "corvanetvsdk/CRVNModel/CRVNTransportStatus.h"

namespace crvn {
namespace {

TEST(CRVNTransportTextsTest, StateFromText) {
  const std::pair<const char*, CRVNTransportState> cases[] = {
      {"PLAYING", CRVNTransportState::Playing},
      {"PAUSED_PLAYBACK", CRVNTransportState::Paused},
      {"STOPPED", CRVNTransportState::Stopped},
      {"TRANSITIONING", CRVNTransportState::Transitioning},
      {"NO_MEDIA_PRESENT", CRVNTransportState::NoMediaPresent},
      {"playing", CRVNTransportState::NoMediaPresent},
      {"", CRVNTransportState::NoMediaPresent},
  };
  for (const auto& [text, state] : cases) EXPECT_EQ(CRVNTransportStateFromString(text), state) << text;
}

TEST(CRVNTransportTextsTest, StateDisplayText) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "PLAYING"}, {1, "PAUSED"}, {2, "STOPPED"}, {3, "TRANSITIONING"},
      {4, "NOMEDIAPRESENT"}, {5, "BUFFERING"}, {6, "None"}, {-1, "None"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(CRVNTransportStateString(static_cast<CRVNTransportState>(value)), text) << value;
  }
}

TEST(CRVNTransportTextsTest, StatusFromText) {
  const std::pair<const char*, CRVNTransportStatus> cases[] = {
      {"OK", CRVNTransportStatus::OK},
      {"ERROR_OCCURRED", CRVNTransportStatus::ErrorOccurred},
      {"STATUS_MEDIA_END", CRVNTransportStatus::MediaEnd},
      {"URI", CRVNTransportStatus::URI},
      {"PREPARE", CRVNTransportStatus::Prepare},
      {"SOMETHING", CRVNTransportStatus::OK},
  };
  for (const auto& [text, status] : cases) EXPECT_EQ(CRVNTransportStatusFromString(text), status) << text;
}

TEST(CRVNTransportTextsTest, ActionsFromText) {
  const std::pair<const char*, int32_t> cases[] = {
      {"Play,Pause,Seek", 11},
      {"Play, Stop", 1},
      {"Previous,Next,Stop", 52},
      {"Play,Play", 1},
      {"X_DLNA_SeekTime,Pause", 2},
      {"", 0},
      {",,", 0},
  };
  for (const auto& [text, bits] : cases) {
    EXPECT_EQ(CRVNTransportActions::fromString(text).rawValue(), bits) << text;
  }
  auto actions = CRVNTransportActions::fromString("Pause,Seek");
  EXPECT_TRUE(actions.contains(CRVNTransportAction::Seek));
  EXPECT_FALSE(actions.contains(CRVNTransportAction::Play));
}

}  // namespace
}  // namespace crvn
