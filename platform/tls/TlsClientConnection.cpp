#include "platform/tls/TlsClientConnection.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include "platform/dispatch/SerialQueue.h"

namespace crvn {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

struct TlsClientConnection::Impl {
  explicit Impl(asio::io_context& io) : context(ssl::context::tls_client), stream(io, configured(context)) {}

  static ssl::context& configured(ssl::context& context) {
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    context.set_verify_mode(ssl::verify_none);
    return context;
  }

  ssl::context context;
  ssl::stream<tcp::socket> stream;
  std::array<uint8_t, 4096> readBuffer{};
};

std::shared_ptr<TlsClientConnection> TlsClientConnection::create(std::shared_ptr<SerialQueue> queue,
                                                                 Callbacks callbacks) {
  return std::shared_ptr<TlsClientConnection>(new TlsClientConnection(std::move(queue), std::move(callbacks)));
}

TlsClientConnection::TlsClientConnection(std::shared_ptr<SerialQueue> queue, Callbacks callbacks)
    : queue_(std::move(queue)), callbacks_(std::move(callbacks)), impl_(std::make_unique<Impl>(queue_->ioContext())) {}

TlsClientConnection::~TlsClientConnection() {
  timeout_.cancel();
  writeTimeout_.cancel();
}

void TlsClientConnection::open(const std::string& host, uint16_t port, Duration timeout) {
  if (state_ != State::Idle) return;
  state_ = State::Opening;
  boost::system::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec || port == 0) {
    std::weak_ptr<TlsClientConnection> weak = weak_from_this();
    queue_->async([weak] {
      if (auto self = weak.lock()) self->fail("invalid address");
    });
    return;
  }
  std::weak_ptr<TlsClientConnection> weak = weak_from_this();
  timeout_ = queue_->after(timeout, [weak] {
    if (auto self = weak.lock(); self && self->state_ == State::Opening) self->fail("connection timed out");
  });
  auto self = shared_from_this();
  impl_->stream.lowest_layer().async_connect(tcp::endpoint(address, port), [self](boost::system::error_code error) {
    if (self->state_ != State::Opening) return;
    if (error) return self->fail(error.message());
    self->impl_->stream.async_handshake(ssl::stream_base::client, [self](boost::system::error_code handshakeError) {
      if (self->state_ != State::Opening) return;
      if (handshakeError) return self->fail(handshakeError.message());
      self->timeout_.cancel();
      self->state_ = State::Open;
      if (self->callbacks_.onOpen) self->callbacks_.onOpen();
      if (self->state_ != State::Open) return;
      self->readNext();
      self->writeNext();
    });
  });
}

void TlsClientConnection::readNext() {
  auto self = shared_from_this();
  impl_->stream.async_read_some(asio::buffer(impl_->readBuffer), [self](boost::system::error_code error, size_t count) {
    if (self->state_ == State::Draining || self->state_ == State::ShuttingDown) {
      // Closing: the peer's data is read and dropped until it closes too.
      if (error) return self->closeSocket();
      return self->readNext();
    }
    if (self->state_ != State::Open) return;
    if (count > 0 && self->callbacks_.onData) self->callbacks_.onData(self->impl_->readBuffer.data(), count);
    if (self->state_ != State::Open) return;
    if (error == asio::error::eof || error == ssl::error::stream_truncated) {
      self->closeSocket();
      if (self->callbacks_.onEnd) self->callbacks_.onEnd();
      return;
    }
    if (error) return self->fail(error.message());
    self->readNext();
  });
}

void TlsClientConnection::write(std::string bytes) {
  if (state_ != State::Idle && state_ != State::Opening && state_ != State::Open) return;
  if (queuedBytes_ + bytes.size() > kMaxQueuedBytes) return fail("send queue full: the peer does not read");
  queuedBytes_ += bytes.size();
  pending_.push_back(std::move(bytes));
  writeNext();
}

void TlsClientConnection::writeNext() {
  if ((state_ != State::Open && state_ != State::Draining) || writing_) return;
  if (pending_.empty()) {
    if (state_ == State::Draining) beginShutdown();
    return;
  }
  writing_ = true;
  std::weak_ptr<TlsClientConnection> weak = weak_from_this();
  writeTimeout_ = queue_->after(kWriteTimeout, [weak] {
    auto self = weak.lock();
    if (!self || !self->writing_) return;
    if (self->state_ == State::Draining)
      self->closeSocket();
    else
      self->fail("write timed out");
  });
  auto self = shared_from_this();
  asio::async_write(impl_->stream, asio::buffer(pending_.front()), [self](boost::system::error_code error, size_t) {
    self->writing_ = false;
    self->writeTimeout_.cancel();
    if (self->state_ != State::Open && self->state_ != State::Draining) return;
    self->queuedBytes_ -= self->pending_.front().size();
    self->pending_.pop_front();
    if (error && self->state_ == State::Draining) return self->closeSocket();
    if (error) return self->fail(error.message());
    self->writeNext();
  });
}

void TlsClientConnection::closeAfterWrites() {
  if (state_ != State::Open) {
    if (state_ != State::Draining && state_ != State::ShuttingDown) close();
    return;
  }
  state_ = State::Draining;
  writeNext();
}

void TlsClientConnection::beginShutdown() {
  // A close with unread received bytes would reset the connection and could
  // make the peer drop what was just written: end the sending side first and
  // close once the peer closes too.
  state_ = State::ShuttingDown;
  boost::system::error_code ignored;
  impl_->stream.lowest_layer().shutdown(tcp::socket::shutdown_send, ignored);
  std::weak_ptr<TlsClientConnection> weak = weak_from_this();
  timeout_ = queue_->after(kShutdownGrace, [weak] {
    if (auto self = weak.lock()) self->close();
  });
}

void TlsClientConnection::close() {
  if (state_ == State::Closed) return;
  closeSocket();
}

void TlsClientConnection::fail(const std::string& what) {
  if (state_ == State::Closed) return;
  closeSocket();
  if (callbacks_.onError) callbacks_.onError(what);
}

void TlsClientConnection::closeSocket() {
  state_ = State::Closed;
  timeout_.cancel();
  writeTimeout_.cancel();
  pending_.clear();
  queuedBytes_ = 0;
  boost::system::error_code ignored;
  impl_->stream.lowest_layer().cancel(ignored);
  impl_->stream.lowest_layer().close(ignored);
}

}  // namespace crvn
