#include "corvanetvsdk/CRVNModel/CRVNRendererDeviceState.h"

#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "tests/support/FakeMainLoop.h"

namespace crvn {
namespace {

void commitPoll(CRVNRendererDeviceState& state, const std::string& uri, const char* transport, const char* status,
                const char* actions = "Play") {
  state.beginUpdates();
  state.didReceivePositionInfo(1, uri, "<DIDL-Lite/>", 120.5, 3.25);
  state.didReceiveTransportInfo(transport, status, 1);
  state.didReceiveTransportActions(actions);
  state.endUpdates();
}

TEST(CRVNRendererDeviceStateTest, InitialState) {
  CRVNRendererDeviceState state;
  EXPECT_EQ(state.transportState(), CRVNTransportState::NoMediaPresent);
  EXPECT_EQ(state.transportStateString(), "NOMEDIAPRESENT");
  EXPECT_EQ(state.transportStatus(), CRVNTransportStatus::OK);
  EXPECT_EQ(state.transportActions(), CRVNTransportActions(CRVNTransportAction::Play));
  EXPECT_EQ(state.transportStatusString(), std::nullopt);
  EXPECT_EQ(state.trackURI(), "");
  EXPECT_EQ(state.trackPosition(), 0);
  EXPECT_FALSE(state.isUpdating());
  EXPECT_FALSE(state.isBuffering());
  EXPECT_FALSE(state.trackURIChanged());
}

TEST(CRVNRendererDeviceStateTest, CommitStoresTheAnswersAndTheChanges) {
  CRVNRendererDeviceState state;
  commitPoll(state, "http://h/a.ts", "PAUSED_PLAYBACK", "OK", "Play,Pause,Seek");
  EXPECT_EQ(state.transportState(), CRVNTransportState::Paused);
  EXPECT_EQ(state.transportStatus(), CRVNTransportStatus::OK);
  EXPECT_EQ(state.transportStatusString(), "OK");
  EXPECT_EQ(state.transportActions().rawValue(), 11);
  EXPECT_EQ(state.currentTrack(), 1);
  EXPECT_EQ(state.trackURI(), "http://h/a.ts");
  EXPECT_EQ(state.trackMetadata(), "<DIDL-Lite/>");
  EXPECT_EQ(state.trackDuration(), 120.5);
  EXPECT_EQ(state.trackPosition(), 3.25);
  EXPECT_EQ(state.playbackSpeed(), 1);
  EXPECT_TRUE(state.trackURIChanged());
  EXPECT_TRUE(state.transportStateChanged());
  EXPECT_FALSE(state.transportStatusChanged());
  EXPECT_FALSE(state.isUpdating());

  commitPoll(state, "http://h/a.ts", "NO_MEDIA_PRESENT", "ERROR_OCCURRED");
  EXPECT_FALSE(state.trackURIChanged());
  EXPECT_TRUE(state.transportStateChanged());
  EXPECT_TRUE(state.transportStatusChanged());
  EXPECT_EQ(state.transportStateString(), "NOMEDIAPRESENT");
  EXPECT_EQ(state.transportStatus(), CRVNTransportStatus::ErrorOccurred);
}

TEST(CRVNRendererDeviceStateTest, AbortKeepsTheCommittedValues) {
  CRVNRendererDeviceState state;
  commitPoll(state, "http://h/a.ts", "PLAYING", "OK");
  state.beginUpdates();
  state.didReceivePositionInfo(2, "http://h/b.ts", "", 9, 8);
  state.didReceiveTransportInfo("STOPPED", "ERROR_OCCURRED", 0);
  state.abortUpdates();
  EXPECT_FALSE(state.isUpdating());
  EXPECT_EQ(state.trackURI(), "http://h/a.ts");
  EXPECT_EQ(state.currentTrack(), 1);
  EXPECT_EQ(state.trackPosition(), 3.25);
  EXPECT_EQ(state.transportState(), CRVNTransportState::Playing);
  EXPECT_EQ(state.transportStatusString(), "OK");
}

TEST(CRVNRendererDeviceStateTest, ReceivingOutsideAnUpdateIsRefused) {
  CRVNRendererDeviceState state;
  EXPECT_DEBUG_DEATH(
      {
        EXPECT_FALSE(state.didReceivePositionInfo(5, "http://h/x", "", 1, 1));
        EXPECT_FALSE(state.didReceiveTransportInfo("PLAYING", "OK", 1));
        EXPECT_FALSE(state.didReceiveTransportActions("Stop"));
      },
      "");
  state.beginUpdates();
  state.endUpdates();
  EXPECT_EQ(state.trackURI(), "");
  EXPECT_EQ(state.transportState(), CRVNTransportState::NoMediaPresent);
  EXPECT_EQ(state.transportActions().rawValue(), 0);
}

TEST(CRVNRendererDeviceStateTest, EndWithNotificationPostsWithoutCommitting) {
  test::FakeMainLoop loop;
  auto state = std::make_shared<CRVNRendererDeviceState>();
  int observer = 0;
  std::vector<CRVNRendererDeviceState*> received;
  CRVNNotifications::RegisterObserver(&observer, CRVN_DEVICE_STATE_CHANGED, [&](const Notification& note) {
    received.push_back(note.objectAs<CRVNRendererDeviceState>());
  });
  state->beginUpdates();
  state->didReceiveTransportInfo("PLAYING", "OK", 1);
  state->endUpdatesWithNotification(CRVN_DEVICE_STATE_CHANGED);
  state->beginUpdates();
  state->endUpdatesWithNotification("");
  loop.runUntilIdle();
  CRVNNotifications::UnregisterObserver(&observer);

  EXPECT_EQ(received, std::vector<CRVNRendererDeviceState*>{state.get()});
  EXPECT_FALSE(state->isUpdating());
  EXPECT_EQ(state->transportState(), CRVNTransportState::NoMediaPresent);
}

}  // namespace
}  // namespace crvn
