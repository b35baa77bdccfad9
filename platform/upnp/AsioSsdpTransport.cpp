#include "platform/upnp/AsioSsdpTransport.h"

#include <array>
#include <boost/asio.hpp>
#include <mutex>

#include "platform/upnp/PLT_Constants.h"

namespace crvn {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {
const asio::ip::address_v4 kGroup = asio::ip::make_address_v4("239.255.255.250");
constexpr unsigned short kPort = 1900;
}  // namespace

struct AsioSsdpTransport::Sockets {
  explicit Sockets(asio::io_context& context) : search(context), listener(context) {}
  udp::socket search;
  udp::socket listener;
  std::array<char, PLT_Constants::kMaxDatagramBytes + 1> searchBuffer{};
  std::array<char, PLT_Constants::kMaxDatagramBytes + 1> listenerBuffer{};
  udp::endpoint searchFrom, listenerFrom;
  std::mutex mutex;  // the receiver
  Receiver receiver;
  bool closed = false;
};

AsioSsdpTransport::AsioSsdpTransport(std::shared_ptr<SerialQueue> queue, std::string lanAddress)
    : queue_(std::move(queue)), lanAddress_(std::move(lanAddress)) {}

AsioSsdpTransport::~AsioSsdpTransport() { close(); }

std::shared_ptr<AsioSsdpTransport> AsioSsdpTransport::open(std::shared_ptr<SerialQueue> queue,
                                                           const std::string& lanAddress,
                                                           std::string* error) {
  boost::system::error_code ec;
  const auto local = asio::ip::make_address_v4(lanAddress, ec);
  if (ec) {
    if (error) *error = "not an IPv4 address: " + lanAddress;
    return nullptr;
  }
  std::shared_ptr<AsioSsdpTransport> transport(new AsioSsdpTransport(queue, lanAddress));
  auto sockets = std::make_shared<Sockets>(queue->ioContext());
  transport->sockets_ = sockets;
  queue->sync([&] {
    sockets->search.open(udp::v4(), ec);
    if (!ec) sockets->search.bind(udp::endpoint(local, 0), ec);
    if (!ec) sockets->search.set_option(asio::ip::multicast::outbound_interface(local), ec);
    if (!ec) sockets->search.set_option(asio::ip::multicast::hops(2), ec);
    if (ec) {
      if (error) *error = "search socket: " + ec.message();
      return;
    }
    boost::system::error_code listenError;
    sockets->listener.open(udp::v4(), listenError);
    if (!listenError) sockets->listener.set_option(asio::socket_base::reuse_address(true), listenError);
    if (!listenError) sockets->listener.bind(udp::endpoint(asio::ip::address_v4::any(), kPort), listenError);
    if (!listenError)
      sockets->listener.set_option(asio::ip::multicast::join_group(kGroup, local), listenError);
    if (listenError) {
      if (error) *error = "announcement listener: " + listenError.message();
      sockets->listener.close(listenError);
    }
  });
  if (ec) return nullptr;
  queue->sync([&] {
    transport->receive(false);
    if (sockets->listener.is_open()) transport->receive(true);
  });
  return transport;
}

void AsioSsdpTransport::setReceiver(Receiver receiver) {
  std::lock_guard lock(sockets_->mutex);
  sockets_->receiver = std::move(receiver);
}

void AsioSsdpTransport::receive(bool multicast) {
  auto sockets = sockets_;
  udp::socket& socket = multicast ? sockets->listener : sockets->search;
  auto& buffer = multicast ? sockets->listenerBuffer : sockets->searchBuffer;
  udp::endpoint& from = multicast ? sockets->listenerFrom : sockets->searchFrom;
  std::weak_ptr<AsioSsdpTransport> weak = weak_from_this();
  socket.async_receive_from(
      asio::buffer(buffer), from,
      [weak, sockets, multicast](const boost::system::error_code& ec, size_t bytes) {
        if (ec == asio::error::operation_aborted) return;
        auto self = weak.lock();
        if (!self) return;
        Receiver receiver;
        {
          std::lock_guard lock(sockets->mutex);
          if (sockets->closed) return;
          receiver = sockets->receiver;
        }
        if (!ec && bytes <= PLT_Constants::kMaxDatagramBytes && receiver) {
          auto& buffer = multicast ? sockets->listenerBuffer : sockets->searchBuffer;
          const udp::endpoint& from = multicast ? sockets->listenerFrom : sockets->searchFrom;
          if (from.address().is_v4())
            receiver(std::string(buffer.data(), bytes), from.address().to_v4().to_string(), multicast);
        }
        self->receive(multicast);
      });
}

bool AsioSsdpTransport::sendMulticast(const std::string& datagram) {
  auto sockets = sockets_;
  bool sent = false;
  queue_->sync([&] {
    if (!sockets->search.is_open()) return;
    boost::system::error_code ec;
    sockets->search.send_to(asio::buffer(datagram), udp::endpoint(kGroup, kPort), 0, ec);
    sent = !ec;
  });
  return sent;
}

void AsioSsdpTransport::close() {
  auto sockets = sockets_;
  if (!sockets) return;
  {
    std::lock_guard lock(sockets->mutex);
    if (sockets->closed) return;
    sockets->closed = true;
    sockets->receiver = nullptr;
  }
  auto shut = [sockets] {
    boost::system::error_code ignored;
    sockets->search.close(ignored);
    sockets->listener.close(ignored);
  };
  if (queue_->isCurrent())
    shut();
  else
    queue_->sync(shut);
}

}  // namespace crvn
