#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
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
  ConnectionHold hold({.holdTime = 10s, .maxHeld = 4});
  Pair first, second;
  hold.hold(first.held(), at(0ms));
  hold.hold(second.held(), at(3s));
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
    ConnectionHold hold({.holdTime = 10s, .maxHeld = 3});
    for (size_t i = 0; i < pairs.size(); ++i) hold.hold(pairs[i].held(), at(std::chrono::milliseconds(i)));
    EXPECT_EQ(hold.size(), 3u);
    EXPECT_TRUE(pairs[0].closed());
    for (size_t i = 1; i < pairs.size(); ++i) EXPECT_FALSE(pairs[i].closed()) << i;
  }
  for (size_t i = 1; i < pairs.size(); ++i) EXPECT_TRUE(pairs[i].closed()) << i;
}

}  // namespace
