#pragma once

// The program beside the Cast stand-in and a second receiver, at another host
// of the stand-in's network, which the test starts and announces. Each of
// them can go silent, as a TV in standby does, and answer again.
#include "tests/program/CastReceiverProgramTest.h"

namespace crvn::test {

class SecondHostProgramTest : public CastReceiverProgramTest {
 protected:
  static constexpr const char* kSecondAddress = "10.77.0.3";
  // The routing table that holds the stand-in's silence.
  static constexpr const char* kSilenceTable = "77";

  void SetUp() override {
    CastReceiverProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(runCommand({"ip", "-n", lan->name(), "addr", "add", std::string(kSecondAddress) + "/24", "dev",
                          lan->peerLink()}),
              0);
    // What the stand-in sends goes by its own table, where its silence is put.
    ASSERT_EQ(runCommand({"ip", "-n", lan->name(), "rule", "add", "from", PeerNamespace::kPeerAddress,
                          "lookup", kSilenceTable}),
              0);
  }
  void TearDown() override {
    CastReceiverProgramTest::TearDown();
    second.reset();
  }

  // Starts the second receiver with that friendly name and uuid, and
  // announces it under the service name.
  void startSecond(const std::string& name, const std::string& uuid, const std::string& serviceName) {
    second =
        std::make_unique<CastReceiverPeer>(CastReceiverPeer::Options{.host = kSecondAddress,
                                                                     .appId = "",
                                                                     .name = name,
                                                                     .uuid = uuid,
                                                                     .autoLaunch = true,
                                                                     .loadState = "PLAYING",
                                                                     .manufacturer = "Stand-in Electronics",
                                                                     .everyAddress = false,
                                                                     .netns = lan->name()});
    ASSERT_TRUE(second->ready());
    secondAnnouncement = avahi->publishAt("second.local", kSecondAddress, serviceName, "_googlecast._tcp",
                                          8009, {"id=" + uuid, "md=Chromecast", "fn=" + name});
    ASSERT_GT(secondAnnouncement, 0);
    ASSERT_TRUE(avahi->waitUntilResolved(serviceName, "_googlecast._tcp", kSecondAddress))
        << "the second receiver's announcement does not resolve";
  }

  // The stand-in goes silent, as a TV in standby does, or answers again:
  // everything it sends to the program is dropped, with no link change.
  int silence(bool on) {
    return runCommand({"ip", "-n", lan->name(), "route", on ? "add" : "del", "blackhole",
                       std::string(PeerNamespace::kLocalAddress) + "/32", "table", kSilenceTable});
  }
  // The second receiver goes silent, or answers again, as the stand-in does
  // with silence(): what it sends from its address is dropped.
  int silenceSecond(bool on) {
    return runCommand({"ip", "-n", lan->name(), "rule", on ? "add" : "del", "pref", "50", "from", kSecondAddress,
                       "blackhole"});
  }
  // What of a play reached the second receiver: launches, loads and stops.
  // Named as a TV owed a stop, it may still be asked what it runs.
  size_t secondLaunchesLoadsAndStops() const {
    return second->messagesOfType(kOCReceiverNamespace, "LAUNCH").size() +
           second->messagesOfType(kOCMediaNamespace, "LOAD").size() +
           second->messagesOfType(kOCReceiverNamespace, "STOP").size() +
           second->messagesOfType(kOCMediaNamespace, "STOP").size();
  }

  std::unique_ptr<CastReceiverPeer> second;
  pid_t secondAnnouncement = -1;
};

}  // namespace crvn::test
