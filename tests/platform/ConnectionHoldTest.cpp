#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "platform/net/ConnectionHold.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

TimePoint at(std::chrono::milliseconds since) { return std::chrono::seconds(1000) + since; }

// A socket pair: the held end, and the peer's end, which sees the close.
struct Pair {
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0); }
  ~Pair() { close(ends[1]); }
  int held() const { return ends[0]; }
  // Whether the held end was closed: the peer's end reads the end of the stream.
  bool closed() const {
    pollfd events{ends[1], POLLIN, 0};
    char byte;
    return poll(&events, 1, 0) == 1 && recv(ends[1], &byte, 1, MSG_DONTWAIT) == 0;
  }
  std::array<int, 2> ends{-1, -1};
};

// A held socket stays open until its hold time has passed, and is then
// closed; the next one due is named while any is left.
TEST(ConnectionHold, ClosesEachSocketOnceItsHoldTimeHasPassed) {
  ConnectionHold hold({.holdTime = 10s, .maxHeld = 4, .maxPerAddress = 4});
  Pair first, second;
  hold.hold(first.held(), "10.0.0.1", at(0ms));
  hold.hold(second.held(), "10.0.0.2", at(3s));
  EXPECT_EQ(hold.closeDue(at(9999ms)), at(10s));
  EXPECT_FALSE(first.closed());
  EXPECT_EQ(hold.closeDue(at(10s)), at(13s));
  EXPECT_TRUE(first.closed());
  EXPECT_FALSE(second.closed());
  EXPECT_EQ(hold.closeDue(at(13s)), std::nullopt);
  EXPECT_TRUE(second.closed());
  EXPECT_EQ(hold.size(), 0u);
}

// Past its bound, the socket held longest is closed for the new one; what is
// left is closed when the hold ends.
TEST(ConnectionHold, ClosesTheLongestHeldPastItsBoundAndAllAtItsEnd) {
  std::vector<Pair> pairs(4);
  {
    ConnectionHold hold({.holdTime = 10s, .maxHeld = 3, .maxPerAddress = 3});
    for (size_t i = 0; i < pairs.size(); ++i)
      hold.hold(pairs[i].held(), "10.0.0." + std::to_string(i + 1), at(std::chrono::milliseconds(i)));
    EXPECT_EQ(hold.size(), 3u);
    EXPECT_TRUE(pairs[0].closed());
    for (size_t i = 1; i < pairs.size(); ++i) EXPECT_FALSE(pairs[i].closed()) << i;
  }
  for (size_t i = 1; i < pairs.size(); ++i) EXPECT_TRUE(pairs[i].closed()) << i;
}

// An address holds no more than its share: past it, its own socket held
// longest is closed for the new one, never another address's, and that
// close is told with the time it was due. Past the bound in all, the address
// that holds the most gives up its longest held.
TEST(ConnectionHold, AnAddressPastItsShareGivesUpItsOwnLongestHeld) {
  constexpr const char* kCrowd = "10.0.0.1";
  constexpr const char* kOther = "10.0.0.2";
  std::vector<Pair> crowd(3), others(4);
  ConnectionHold hold({.holdTime = 10s, .maxHeld = 5, .maxPerAddress = 2});
  EXPECT_FALSE(hold.hold(others[0].held(), kOther, at(0ms)));
  EXPECT_FALSE(hold.hold(crowd[0].held(), kCrowd, at(1s)));
  EXPECT_EQ(hold.fullUntil(kCrowd), std::nullopt);
  EXPECT_FALSE(hold.hold(crowd[1].held(), kCrowd, at(2s)));
  EXPECT_EQ(hold.fullUntil(kCrowd), at(11s));

  const auto cut = hold.hold(crowd[2].held(), kCrowd, at(3s));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->address, kCrowd);
  EXPECT_EQ(cut->until, at(11s));
  EXPECT_TRUE(crowd[0].closed());
  EXPECT_FALSE(others[0].closed());
  EXPECT_EQ(hold.heldFrom(kCrowd), 2u);
  EXPECT_EQ(hold.fullUntil(kCrowd), at(12s));

  // Full: of the addresses holding the most, the longest held goes.
  EXPECT_FALSE(hold.hold(others[1].held(), kOther, at(4s)));
  EXPECT_FALSE(hold.hold(others[2].held(), "10.0.0.3", at(5s)));
  const auto forRoom = hold.hold(others[3].held(), "10.0.0.4", at(6s));
  ASSERT_TRUE(forRoom);
  EXPECT_EQ(forRoom->address, kOther);
  EXPECT_EQ(forRoom->until, at(10s));
  EXPECT_TRUE(others[0].closed());
  EXPECT_FALSE(crowd[1].closed());
  EXPECT_EQ(hold.size(), 5u);
  EXPECT_EQ(hold.heldFrom(kOther), 1u);

  // The counts follow the closes when due.
  EXPECT_EQ(hold.closeDue(at(12s)), at(13s));
  EXPECT_EQ(hold.heldFrom(kCrowd), 1u);
  EXPECT_EQ(hold.fullUntil(kCrowd), std::nullopt);
}

}  // namespace
