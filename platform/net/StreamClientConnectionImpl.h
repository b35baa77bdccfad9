#pragma once

// The members of StreamClientConnection. Included only by the source of a
// transport, which instantiates the connection for it. A transport holds
// `stream` (an Asio stream over a TCP socket) and provides
// `handshake(handler)`, the step between the TCP connect and the open
// connection, and `isEnd(error)`, whether a read error means the peer closed.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <iterator>
#include <utility>

#include "platform/dispatch/SerialQueue.h"
#include "platform/net/StreamClientConnection.h"

namespace crvn {

template <class Transport>
std::shared_ptr<StreamClientConnection<Transport>> StreamClientConnection<Transport>::create(
    std::shared_ptr<SerialQueue> queue, Callbacks callbacks) {
  return std::shared_ptr<StreamClientConnection>(
      new StreamClientConnection(std::move(queue), std::move(callbacks)));
}

template <class Transport>
StreamClientConnection<Transport>::StreamClientConnection(std::shared_ptr<SerialQueue> queue,
                                                          Callbacks callbacks)
    : queue_(std::move(queue)),
      callbacks_(std::move(callbacks)),
      transport_(std::make_unique<Transport>(queue_->ioContext())) {}

template <class Transport>
StreamClientConnection<Transport>::~StreamClientConnection() {
  timeout_.cancel();
  writeTimeout_.cancel();
}

template <class Transport>
void StreamClientConnection<Transport>::open(const std::string& host, uint16_t port, Duration timeout) {
  if (state_ != State::Idle) return;
  state_ = State::Opening;
  std::weak_ptr<StreamClientConnection> weak = this->weak_from_this();
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(host, ec);
  if (ec || port == 0) {
    queue_->async([weak] {
      if (auto self = weak.lock()) self->fail("invalid address");
    });
    return;
  }
  timeout_ = queue_->after(timeout, [weak] {
    if (auto self = weak.lock(); self && self->state_ == State::Opening) self->fail("connection timed out");
  });
  auto self = this->shared_from_this();
  transport_->stream.lowest_layer().async_connect(
      boost::asio::ip::tcp::endpoint(address, port), [self](boost::system::error_code error) {
        if (self->state_ != State::Opening) return;
        if (error) return self->fail(error.message());
        self->transport_->handshake([self](boost::system::error_code handshakeError) {
          if (self->state_ != State::Opening) return;
          if (handshakeError) return self->fail(handshakeError.message());
          self->opened();
        });
      });
}

template <class Transport>
void StreamClientConnection<Transport>::opened() {
  timeout_.cancel();
  state_ = State::Open;
  if (callbacks_.onOpen) callbacks_.onOpen();
  if (state_ != State::Open) return;
  readNext();
  writeNext();
}

template <class Transport>
void StreamClientConnection<Transport>::readNext() {
  auto self = this->shared_from_this();
  transport_->stream.async_read_some(
      boost::asio::buffer(readBuffer_), [self](boost::system::error_code error, size_t count) {
        if (self->state_ == State::Draining || self->state_ == State::ShuttingDown) {
          // Closing: the peer's data is read and dropped until it closes too.
          if (error) return self->closeSocket();
          return self->readNext();
        }
        if (self->state_ != State::Open) return;
        if (count > 0 && self->callbacks_.onData) self->callbacks_.onData(self->readBuffer_.data(), count);
        if (self->state_ != State::Open) return;
        if (Transport::isEnd(error)) {
          self->closeSocket();
          if (self->callbacks_.onEnd) self->callbacks_.onEnd();
          return;
        }
        if (error) return self->fail(error.message());
        self->readNext();
      });
}

template <class Transport>
void StreamClientConnection<Transport>::write(std::string bytes, Duration timeout) {
  if (state_ != State::Idle && state_ != State::Opening && state_ != State::Open) return;
  if (queuedBytes_ + bytes.size() > kMaxQueuedBytes) return fail("send queue full: the peer does not read");
  queuedBytes_ += bytes.size();
  pending_.push_back({std::move(bytes), timeout});
  writeNext();
}

template <class Transport>
void StreamClientConnection<Transport>::writeNext() {
  if ((state_ != State::Open && state_ != State::Draining) || writing_) return;
  if (pending_.empty()) {
    if (state_ == State::Draining) beginShutdown();
    return;
  }
  writing_ = true;
  std::weak_ptr<StreamClientConnection> weak = this->weak_from_this();
  writeTimeout_ = queue_->after(pending_.front().timeout, [weak] {
    auto self = weak.lock();
    if (!self || !self->writing_) return;
    if (self->state_ == State::Draining)
      self->closeSocket(true);
    else
      self->fail("write timed out");
  });
  auto self = this->shared_from_this();
  boost::asio::async_write(transport_->stream, boost::asio::buffer(pending_.front().bytes),
                           [self](boost::system::error_code error, size_t) {
                             self->writing_ = false;
                             self->writeTimeout_.cancel();
                             if (self->state_ != State::Open && self->state_ != State::Draining) return;
                             self->queuedBytes_ -= self->pending_.front().bytes.size();
                             self->pending_.pop_front();
                             if (error && self->state_ == State::Draining) return self->closeSocket(true);
                             if (error) return self->fail(error.message());
                             self->writeNext();
                           });
}

template <class Transport>
void StreamClientConnection<Transport>::closeAfterWrites(std::function<void()> closed) {
  if (state_ == State::Closed) {
    if (closed) closed();
    return;
  }
  if (closed) whenClosed_.push_back(std::move(closed));
  if (state_ != State::Open) {
    if (state_ != State::Draining && state_ != State::ShuttingDown) close();
    return;
  }
  state_ = State::Draining;
  writeNext();
}

template <class Transport>
void StreamClientConnection<Transport>::beginShutdown() {
  // A close with unread received bytes would reset the connection and could
  // make the peer drop what was just written: end the sending side first and
  // close once the peer closes too.
  state_ = State::ShuttingDown;
  boost::system::error_code ignored;
  transport_->stream.lowest_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  std::weak_ptr<StreamClientConnection> weak = this->weak_from_this();
  timeout_ = queue_->after(kShutdownGrace, [weak] {
    if (auto self = weak.lock()) self->close();
  });
}

template <class Transport>
void StreamClientConnection<Transport>::close() {
  if (state_ == State::Closed) return;
  closeSocket();
}

template <class Transport>
void StreamClientConnection<Transport>::abort() {
  if (state_ == State::Closed) return;
  closeSocket(true);
}

template <class Transport>
void StreamClientConnection<Transport>::fail(const std::string& what) {
  if (state_ == State::Closed) return;
  closeSocket(true);
  if (callbacks_.onError) callbacks_.onError(what);
}

template <class Transport>
void StreamClientConnection<Transport>::closeSocket(bool reset) {
  state_ = State::Closed;
  timeout_.cancel();
  writeTimeout_.cancel();
  // A write under way still reads its buffer until its handler runs.
  pending_.erase(writing_ && !pending_.empty() ? std::next(pending_.begin()) : pending_.begin(),
                 pending_.end());
  queuedBytes_ = 0;
  auto& socket = transport_->stream.lowest_layer();
  boost::system::error_code ignored;
  // A zero linger time makes the close a reset, which empties the kernel's
  // send queue: otherwise the kernel goes on sending it after the close.
  if (reset && socket.is_open()) socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
  socket.cancel(ignored);
  socket.close(ignored);
  for (auto& closed : std::exchange(whenClosed_, {})) closed();
}

}  // namespace crvn
