#include "tests/support/WebSocketTestClient.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace crvn::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

struct WebSocketTestClient::Impl {
  asio::io_context context;
  websocket::stream<tcp::socket> ws{context};
  beast::flat_buffer buffer;
  bool handshaken = false;

  void setTimeout(std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = limit.count() / 1000;
    tv.tv_usec = (limit.count() % 1000) * 1000;
    setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
};

WebSocketTestClient::WebSocketTestClient() : impl_(std::make_unique<Impl>()) {}
WebSocketTestClient::~WebSocketTestClient() { close(); }

bool WebSocketTestClient::connect(const std::string& from, const std::string& to, uint16_t port,
                                  bool handshake, std::string* error) {
  beast::error_code ec;
  auto& socket = impl_->ws.next_layer();
  socket.open(tcp::v4(), ec);
  if (!ec && !from.empty()) socket.bind(tcp::endpoint(asio::ip::make_address_v4(from, ec), 0), ec);
  if (!ec) socket.connect(tcp::endpoint(asio::ip::make_address_v4(to, ec), port), ec);
  impl_->setTimeout(std::chrono::seconds(5));
  if (!ec && handshake) {
    impl_->ws.handshake(to + ":" + std::to_string(port), "/", ec);
    impl_->handshaken = !ec;
  }
  if (ec && error) *error = ec.message();
  return !ec;
}

bool WebSocketTestClient::sendText(const std::string& text) {
  beast::error_code ec;
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(text), ec);
  return !ec;
}

std::optional<std::string> WebSocketTestClient::readText(std::chrono::milliseconds limit) {
  impl_->setTimeout(limit);
  beast::error_code ec;
  impl_->buffer.consume(impl_->buffer.size());
  impl_->ws.read(impl_->buffer, ec);
  if (ec) {
    if (ec == websocket::error::closed) closeCode_ = impl_->ws.reason().code;
    return std::nullopt;
  }
  return beast::buffers_to_string(impl_->buffer.data());
}

bool WebSocketTestClient::waitForEnd(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (!impl_->handshaken) {
    impl_->setTimeout(limit);
    char byte;
    const ssize_t n = ::recv(impl_->ws.next_layer().native_handle(), &byte, 1, 0);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  while (std::chrono::steady_clock::now() < deadline) {
    impl_->setTimeout(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()) +
        std::chrono::milliseconds(1));
    beast::error_code ec;
    impl_->buffer.consume(impl_->buffer.size());
    impl_->ws.read(impl_->buffer, ec);
    if (!ec) continue;
    if (ec == websocket::error::closed) closeCode_ = impl_->ws.reason().code;
    return ec != beast::error::timeout && ec != asio::error::would_block && ec != asio::error::try_again;
  }
  return false;
}

void WebSocketTestClient::close() {
  beast::error_code ignored;
  impl_->ws.next_layer().close(ignored);
}

}  // namespace crvn::test
