#include "platform/net/TcpClientConnection.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "platform/dispatch/SerialQueue.h"

namespace crvn {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct TcpClientConnection::Impl {
  explicit Impl(asio::io_context& io) : socket(io) {}
  tcp::socket socket;
  std::array<uint8_t, 4096> readBuffer{};
};

std::shared_ptr<TcpClientConnection> TcpClientConnection::create(std::shared_ptr<SerialQueue> queue,
                                                                 Callbacks callbacks) {
  return std::shared_ptr<TcpClientConnection>(
      new TcpClientConnection(std::move(queue), std::move(callbacks)));
}

TcpClientConnection::TcpClientConnection(std::shared_ptr<SerialQueue> queue, Callbacks callbacks)
    : queue_(std::move(queue)),
      callbacks_(std::move(callbacks)),
      impl_(std::make_unique<Impl>(queue_->ioContext())) {}

TcpClientConnection::~TcpClientConnection() {
  timeout_.cancel();
  boost::system::error_code ignored;
  impl_->socket.close(ignored);
}

void TcpClientConnection::open(const std::string& host, uint16_t port, Duration timeout) {
  if (state_ != State::Idle) return;
  state_ = State::Opening;
  std::weak_ptr<TcpClientConnection> weak = weak_from_this();
  boost::system::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec || port == 0) {
    queue_->async([weak] {
      if (auto self = weak.lock()) self->fail("invalid address");
    });
    return;
  }
  timeout_ = queue_->after(timeout, [weak] {
    if (auto self = weak.lock(); self && self->state_ == State::Opening) self->fail("connection timed out");
  });
  auto self = shared_from_this();
  impl_->socket.async_connect(tcp::endpoint(address, port), [self](boost::system::error_code error) {
    if (self->state_ != State::Opening) return;
    if (error) return self->fail(error.message());
    self->timeout_.cancel();
    self->state_ = State::Open;
    if (self->callbacks_.onOpen) self->callbacks_.onOpen();
    if (self->state_ != State::Open) return;
    self->readNext();
    self->writeNext();
  });
}

void TcpClientConnection::readNext() {
  auto self = shared_from_this();
  impl_->socket.async_read_some(asio::buffer(impl_->readBuffer),
                                [self](boost::system::error_code error, size_t count) {
                                  if (self->state_ != State::Open) return;
                                  if (count > 0 && self->callbacks_.onData)
                                    self->callbacks_.onData(self->impl_->readBuffer.data(), count);
                                  if (self->state_ != State::Open) return;
                                  if (error == asio::error::eof) {
                                    self->closeSocket();
                                    if (self->callbacks_.onEnd) self->callbacks_.onEnd();
                                    return;
                                  }
                                  if (error) return self->fail(error.message());
                                  self->readNext();
                                });
}

void TcpClientConnection::write(std::string bytes, Duration timeout) {
  if (state_ == State::Closed) return;
  pending_.push_back({std::move(bytes), timeout});
  writeNext();
}

void TcpClientConnection::writeNext() {
  if (state_ != State::Open || writing_ || pending_.empty()) return;
  writing_ = true;
  std::weak_ptr<TcpClientConnection> weak = weak_from_this();
  timeout_ = queue_->after(pending_.front().timeout, [weak] {
    if (auto self = weak.lock(); self && self->writing_) self->fail("write timed out");
  });
  auto self = shared_from_this();
  asio::async_write(impl_->socket, asio::buffer(pending_.front().bytes),
                    [self](boost::system::error_code error, size_t) {
                      self->writing_ = false;
                      self->timeout_.cancel();
                      if (self->state_ != State::Open) return;
                      self->pending_.pop_front();
                      if (error) return self->fail(error.message());
                      self->writeNext();
                    });
}

void TcpClientConnection::close() {
  if (state_ == State::Closed) return;
  closeSocket();
}

void TcpClientConnection::fail(const std::string& what) {
  if (state_ == State::Closed) return;
  closeSocket();
  if (callbacks_.onError) callbacks_.onError(what);
}

void TcpClientConnection::closeSocket() {
  state_ = State::Closed;
  writing_ = false;
  timeout_.cancel();
  pending_.clear();
  boost::system::error_code ignored;
  impl_->socket.cancel(ignored);
  impl_->socket.close(ignored);
}

}  // namespace crvn
