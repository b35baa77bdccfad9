#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/net/ListenerBlock.h"
#include "tests/support/ConnectionAttempt.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/OneProcessor.h"
#include "tests/support/SocketOptionMemory.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

TimePoint blockAt(Duration since) { return std::chrono::seconds(1000) + since; }

// A listening socket at 127.0.0.1 that accepts without waiting.
class Listener {
 public:
  Listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  int fd() const { return fd_; }
  uint16_t port() const { return port_; }
  // The peer address of the next connection accepted within `wait`, and its
  // socket; none when none came.
  std::optional<std::pair<std::string, int>> accepted(std::chrono::milliseconds wait = 0ms) {
    pollfd events{fd_, POLLIN, 0};
    if (poll(&events, 1, int(wait.count())) != 1) return std::nullopt;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::make_pair(std::string(text), fd);
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// The instructions of the socket filter a socket has.
int filterLength(int fd) {
  socklen_t length = 0;
  return getsockopt(fd, SOL_SOCKET, SO_GET_FILTER, nullptr, &length) == 0 ? int(length) : -1;
}

// Of two attempts, the kernel drops the one from `keptOut` and lets the one
// from `letIn` through to the listener.
void expectOnlyLetIn(Listener& listener, const std::string& keptOut, const std::string& letIn) {
  test::OneProcessor oneProcessor;
  test::ConnectionAttempt dropped(keptOut, "127.0.0.1", listener.port());
  test::ConnectionAttempt through(letIn, "127.0.0.1", listener.port());
  const auto first = listener.accepted(20s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, letIn);
  close(first->second);
  EXPECT_TRUE(dropped.unanswered());
}

}  // namespace

// The kernel drops the connection attempts of an address kept out before any
// handshake, and lets in the others; once its time is up, it gets in again.
// An accepted socket loses the filter it inherited when released.
TEST(ListenerBlock, TheKernelDropsTheAttemptsOfAnAddressKeptOutUntilItsTimeIsUp) {
  Listener listener;
  ListenerBlock block;
  EXPECT_FALSE(block.block("::1", blockAt(10s)));
  ASSERT_TRUE(block.block("127.0.0.2", blockAt(10s)));
  ASSERT_TRUE(block.apply(listener.fd()));
  {
    test::OneProcessor oneProcessor;
    test::ConnectionAttempt keptOut("127.0.0.2", "127.0.0.1", listener.port());
    test::ConnectionAttempt letIn("127.0.0.3", "127.0.0.1", listener.port());
    // Handled after the first attempt's packets, on the same processor.
    const auto first = listener.accepted(20s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, "127.0.0.3");
    const int made = first->second;
    EXPECT_FALSE(listener.accepted());
    EXPECT_TRUE(keptOut.unanswered());
    EXPECT_FALSE(letIn.unanswered());
    EXPECT_GT(filterLength(made), 0);
    block.release(made);
    EXPECT_EQ(filterLength(made), 0);
    close(made);
  }

  EXPECT_EQ(block.expire(blockAt(10s) - 1ms), blockAt(10s));
  EXPECT_FALSE(block.pending());
  EXPECT_EQ(block.expire(blockAt(10s)), std::nullopt);
  EXPECT_TRUE(block.pending());
  ASSERT_TRUE(block.apply(listener.fd()));
  EXPECT_EQ(filterLength(listener.fd()), 0);
  test::ConnectionAttempt again("127.0.0.2", "127.0.0.1", listener.port());
  const auto next = listener.accepted(20s);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->first, "127.0.0.2");
  close(next->second);
}

// Past its bound it keeps out no new address; a filter of the whole bound
// fits in the option memory of a socket as small as Debian 12's default,
// and replaces one nearly as large there; the kernel drops the attempts of
// every address of it, in each group of the filter's comparisons, the first
// and the last of each group included.
TEST(ListenerBlock, KeepsOutEveryAddressOfABoundedNumber) {
  test::SocketOptionMemory debianDefault("20480");
  Listener listener;
  ListenerBlock block;
  const auto address = [](size_t i) {
    return "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
  };
  for (size_t i = 0; i + 1 < ListenerBlock::kMaxAddresses; ++i)
    ASSERT_TRUE(block.block(address(i), blockAt(10s))) << address(i);
  std::error_code error;
  ASSERT_TRUE(block.apply(listener.fd(), &error)) << error.message();
  ASSERT_TRUE(block.block(address(ListenerBlock::kMaxAddresses - 1), blockAt(10s)));
  EXPECT_FALSE(block.block("127.2.0.1", blockAt(10s)));
  EXPECT_TRUE(block.block(address(0), blockAt(20s)));
  EXPECT_EQ(block.size(), ListenerBlock::kMaxAddresses);
  ASSERT_TRUE(block.apply(listener.fd(), &error)) << error.message();
  EXPECT_GT(filterLength(listener.fd()), int(ListenerBlock::kMaxAddresses));

  // The addresses are compared in the order of their numbers, 250 to a group.
  std::vector<std::string> sampled;
  for (size_t i = 0; i < ListenerBlock::kMaxAddresses; i += 125) sampled.push_back(address(i));
  for (size_t i = 249; i < ListenerBlock::kMaxAddresses; i += 250) sampled.push_back(address(i));
  sampled.push_back(address(ListenerBlock::kMaxAddresses - 1));
  test::OneProcessor oneProcessor;
  std::vector<std::unique_ptr<test::ConnectionAttempt>> keptOut;
  for (const auto& source : sampled)
    keptOut.push_back(std::make_unique<test::ConnectionAttempt>(source, "127.0.0.1", listener.port()));
  test::ConnectionAttempt letIn("127.2.0.1", "127.0.0.1", listener.port());
  const auto first = listener.accepted(20s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, "127.2.0.1");
  close(first->second);
  EXPECT_FALSE(listener.accepted());
  for (size_t i = 0; i < sampled.size(); ++i) EXPECT_TRUE(keptOut[i]->unanswered()) << sampled[i];
}

// When the kernel refuses the filter, the addresses stay pending with the
// error, and the next time the socket takes them all.
TEST(ListenerBlock, AddressesTheKernelRefusedAreGivenAgainTheNextTime) {
  Listener listener;
  ListenerBlock block;
  ASSERT_TRUE(block.block("127.0.0.2", blockAt(10s)));
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  std::error_code error;
  EXPECT_FALSE(block.apply(pipeEnds[0], &error));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_EQ(error, std::errc::not_a_socket);
  EXPECT_TRUE(block.pending());

  ASSERT_TRUE(block.apply(listener.fd()));
  EXPECT_FALSE(block.pending());
  expectOnlyLetIn(listener, "127.0.0.2", "127.0.0.3");
}

// A new filter replaces the old one at once: when the kernel refuses it
// (here for lack of option memory), the socket keeps the old one, and the
// addresses it keeps out are still dropped, until the new one is taken. An
// address let in is let in with the next filter.
TEST(ListenerBlock, ARefusedFilterLeavesTheOldOne) {
  // The option memory is set below for the whole network namespace.
  if (!test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  Listener listener;
  ListenerBlock block;
  ASSERT_TRUE(block.block("127.0.0.2", blockAt(10s)));
  ASSERT_TRUE(block.apply(listener.fd()));
  ASSERT_TRUE(block.block("127.0.0.4", blockAt(10s)));
  for (size_t i = 0; i < 1000; ++i)
    ASSERT_TRUE(
        block.block("127.3." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), blockAt(10s)));
  {
    // Room for the small filter the socket has (its accepted sockets are
    // charged for it too), not for the new one of a thousand addresses.
    test::SocketOptionMemory small("4096");
    if (!small.set()) GTEST_SKIP() << "the socket option memory is not this network namespace's";
    std::error_code error;
    EXPECT_FALSE(block.apply(listener.fd(), &error));
    EXPECT_TRUE(block.pending());
    expectOnlyLetIn(listener, "127.0.0.2", "127.0.0.3");
  }
  EXPECT_TRUE(block.unblock("127.0.0.2"));
  EXPECT_FALSE(block.unblock("127.0.0.2"));
  ASSERT_TRUE(block.apply(listener.fd()));
  expectOnlyLetIn(listener, "127.0.0.4", "127.0.0.2");
}

// Addresses from 128.0.0.0 on, as on most home networks (192.168.x.x), take
// as little of the filter as the others: a filter of the whole bound of
// them replaces another such at once in the option memory of a socket as
// small as Debian 12's default, and the kernel drops the attempts of every
// one of them, and of the others.
TEST(ListenerBlock, AFullFilterOfHighAddressesReplacesAnotherInDebiansOptionMemory) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  test::SocketOptionMemory debianDefault("20480");
  if (!debianDefault.set()) GTEST_SKIP() << "the socket option memory is not this network namespace's";
  const auto address = [](size_t i) {
    return "192.168." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
  };
  const std::vector<std::string> sampled{address(0), address(249), address(250),
                                         address(ListenerBlock::kMaxAddresses - 1), "127.0.0.2"};
  for (const auto& source : sampled)
    ASSERT_EQ(test::runCommand({"ip", "addr", "add", source + "/32", "dev", "lo"}), 0) << source;
  Listener listener;
  ListenerBlock block;
  ASSERT_TRUE(block.block("127.0.0.2", blockAt(10s)));
  for (size_t i = 1; i < ListenerBlock::kMaxAddresses; ++i)
    ASSERT_TRUE(block.block(address(i), blockAt(10s))) << address(i);
  std::error_code error;
  ASSERT_TRUE(block.apply(listener.fd(), &error)) << error.message();
  EXPECT_TRUE(block.unblock(address(1)));
  ASSERT_TRUE(block.block(address(0), blockAt(10s)));
  ASSERT_TRUE(block.apply(listener.fd(), &error)) << error.message();

  test::OneProcessor oneProcessor;
  std::vector<std::unique_ptr<test::ConnectionAttempt>> keptOut;
  for (const auto& source : sampled)
    keptOut.push_back(std::make_unique<test::ConnectionAttempt>(source, "127.0.0.1", listener.port()));
  test::ConnectionAttempt letIn("127.0.0.3", "127.0.0.1", listener.port());
  const auto first = listener.accepted(20s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first, "127.0.0.3");
  close(first->second);
  EXPECT_FALSE(listener.accepted());
  for (size_t i = 0; i < sampled.size(); ++i) EXPECT_TRUE(keptOut[i]->unanswered()) << sampled[i];
}
