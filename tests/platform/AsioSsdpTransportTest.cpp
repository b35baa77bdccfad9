#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <condition_variable>
#include <mutex>

#include "platform/upnp/AsioSsdpTransport.h"
#include "platform/upnp/SsdpPacket.h"
#include "tests/support/NetworkNamespace.h"

using namespace crvn;
namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

// A search goes out to the group on the chosen interface, a device's unicast
// answer comes back to the search socket, and announcements to the group
// reach the listener: over real UDP on loopback in a private namespace.
TEST(AsioSsdpTransportTest, SearchReachesTheGroupAndAnswersAndAnnouncementsComeBack) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  auto queue = SerialQueue::create("ssdp-test");

  // A device: joined to the group on loopback, answers each search.
  asio::io_context context;
  udp::socket device(context);
  device.open(udp::v4());
  device.set_option(asio::socket_base::reuse_address(true));
  device.bind(udp::endpoint(asio::ip::address_v4::any(), 1900));
  device.set_option(asio::ip::multicast::join_group(asio::ip::make_address_v4("239.255.255.250"),
                                                    asio::ip::make_address_v4("127.0.0.1")));
  device.set_option(asio::ip::multicast::outbound_interface(asio::ip::make_address_v4("127.0.0.1")));

  std::string error;
  auto transport = AsioSsdpTransport::open(queue, "127.0.0.1", &error);
  ASSERT_TRUE(transport) << error;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, bool>> heard;
  transport->setReceiver([&](const std::string& datagram, const std::string& from, bool multicast) {
    EXPECT_EQ(from, "127.0.0.1");
    std::lock_guard lock(mutex);
    heard.emplace_back(datagram, multicast);
    changed.notify_all();
  });

  const std::string search = SsdpPacket::mSearch("upnp:rootdevice", 5, "CorvaneTV");
  ASSERT_TRUE(transport->sendMulticast(search));
  std::array<char, 2048> buffer{};
  udp::endpoint searcher;
  size_t bytes = 0;
  do {
    bytes = device.receive_from(asio::buffer(buffer), searcher);
  } while (std::string(buffer.data(), bytes) != search);
  const std::string answer =
      "HTTP/1.1 200 OK\r\nEXT:\r\nST: upnp:rootdevice\r\nUSN: uuid:U::upnp:rootdevice\r\n\r\n";
  device.send_to(asio::buffer(answer), searcher);
  const std::string alive = "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\nUSN: uuid:U\r\n\r\n";
  device.send_to(asio::buffer(alive), udp::endpoint(asio::ip::make_address_v4("239.255.255.250"), 1900));

  std::unique_lock lock(mutex);
  auto has = [&](const std::string& datagram, bool multicast) {
    return std::find(heard.begin(), heard.end(), std::make_pair(datagram, multicast)) != heard.end();
  };
  EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return has(answer, false) && has(alive, true); }));
  lock.unlock();
  transport->close();
  queue->shutdown();
}
