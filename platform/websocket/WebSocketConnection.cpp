#include "platform/websocket/WebSocketConnection.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <optional>

#include "platform/dispatch/SerialQueue.h"

namespace crvn {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

std::atomic<uint64_t> WebSocketConnection::nextIdentifier_{1};

struct WebSocketConnection::Impl {
  Impl(asio::io_context& context, int fd) : ws(tcp::socket(context, tcp::v4(), fd)) {}
  websocket::stream<tcp::socket> ws;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::empty_body>> parser;
  int closeCode = 1000;
  std::string closeReason;
};

WebSocketConnection::WebSocketConnection(std::shared_ptr<SerialQueue> queue, int fd, std::string peerAddress,
                                         Limits limits, Events events)
    : identifier_(nextIdentifier_++),
      peerAddress_(std::move(peerAddress)),
      createdAt_(currentClock()->now()),
      limits_(limits),
      queue_(std::move(queue)),
      events_(std::move(events)),
      impl_(std::make_unique<Impl>(queue_->ioContext(), fd)) {}

WebSocketConnection::~WebSocketConnection() { timer_.cancel(); }

void WebSocketConnection::start() {
  std::weak_ptr<WebSocketConnection> weak = weak_from_this();
  timer_ = queue_->after(limits_.handshakeTimeout, [weak] {
    if (auto self = weak.lock(); self && !self->open_) self->abort("handshake timed out");
  });
  readRequest();
}

void WebSocketConnection::readRequest() {
  impl_->parser.emplace();
  impl_->parser->header_limit(static_cast<uint32_t>(limits_.maxRequestHeaderBytes));
  http::async_read(impl_->ws.next_layer(), impl_->buffer, *impl_->parser,
                   [self = shared_from_this()](beast::error_code ec, size_t) {
                     if (self->ended_) return;
                     if (ec) return self->abort("opening request: " + ec.message());
                     self->accept();
                   });
}

void WebSocketConnection::accept() {
  auto request = impl_->parser->release();
  impl_->parser.reset();
  if (!websocket::is_upgrade(request)) return abort("not a websocket upgrade");
  request_ =
      std::string(request.method_string()) + " " + std::string(request.target()) + " from " + peerAddress_;
  impl_->ws.read_message_max(limits_.maxMessageBytes);
  impl_->ws.auto_fragment(false);
  impl_->ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
    if (self->ended_) return;
    if (ec) return self->abort("handshake: " + ec.message());
    self->timer_.cancel();
    self->impl_->buffer.consume(self->impl_->buffer.size());
    self->open_ = true;
    if (self->events_.opened) self->events_.opened(self, self->request_);
    if (self->ended_) return;
    self->readNext();
  });
}

void WebSocketConnection::readNext() {
  impl_->ws.async_read(impl_->buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (self->ended_) return;
    auto& impl = *self->impl_;
    if (ec == websocket::error::closed) {
      const auto& reason = impl.ws.reason();
      const bool ours = self->closing_;
      return self->finish(false, {}, ours ? impl.closeCode : int(reason.code),
                          ours ? impl.closeReason : std::string(reason.reason.c_str()), true);
    }
    if (ec) {
      if (self->closing_) return self->finish(false, {}, impl.closeCode, impl.closeReason, false);
      return self->finish(true, ec.message(), 0, {}, false);
    }
    if (impl.ws.got_text() && self->events_.text) {
      std::string text = beast::buffers_to_string(impl.buffer.data());
      impl.buffer.consume(impl.buffer.size());
      std::weak_ptr<WebSocketConnection> weak = self;
      self->events_.text(self, text, [weak] {
        if (auto connection = weak.lock())
          connection->queue_->async([connection] {
            if (!connection->ended_) connection->readNext();
          });
      });
      return;
    }
    impl.buffer.consume(impl.buffer.size());
    self->readNext();
  });
}

void WebSocketConnection::sendText(std::string text) {
  queue_->async([self = shared_from_this(), text = std::move(text)]() mutable {
    if (!self->open_ || self->closing_) return;
    if (self->queuedBytes_ + text.size() > self->limits_.maxQueuedBytes)
      return self->beginClose(1008, "send backlog full");
    self->queuedBytes_ += text.size();
    self->outbox_.push_back(std::move(text));
    self->writeNext();
  });
}

void WebSocketConnection::writeNext() {
  if (writing_ || outbox_.empty() || closing_ || ended_) return;
  writing_ = true;
  impl_->ws.text(true);
  impl_->ws.async_write(asio::buffer(outbox_.front()),
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                          self->writing_ = false;
                          self->queuedBytes_ -= self->outbox_.front().size();
                          self->outbox_.pop_front();
                          if (ec || self->ended_) return;  // the pending read reports the end
                          self->writeNext();
                        });
}

void WebSocketConnection::close(int code, std::string reason) {
  queue_->async([self = shared_from_this(), code, reason = std::move(reason)]() mutable {
    self->beginClose(code, std::move(reason));
  });
}

void WebSocketConnection::beginClose(int code, std::string reason) {
  if (ended_ || closing_) return;
  if (!open_) return abort("closed before opening");
  closing_ = true;
  impl_->closeCode = code;
  impl_->closeReason = reason;
  // A close waits for the write in progress; what is still queued is dropped.
  while (outbox_.size() > (writing_ ? 1u : 0u)) {
    queuedBytes_ -= outbox_.back().size();
    outbox_.pop_back();
  }
  websocket::close_reason why;
  why.code = static_cast<uint16_t>(code);
  why.reason = reason.substr(0, 120);
  impl_->ws.async_close(why, [self = shared_from_this()](beast::error_code) {});
  std::weak_ptr<WebSocketConnection> weak = weak_from_this();
  timer_.cancel();
  timer_ = queue_->after(limits_.closeGrace, [weak] {
    if (auto self = weak.lock()) self->abort("close timed out");
  });
}

void WebSocketConnection::abort(const std::string& why) {
  if (ended_) return;
  if (!open_) return finish(false, {}, 0, {}, false);
  if (closing_) return finish(false, {}, impl_->closeCode, impl_->closeReason, false);
  finish(true, why, 0, {}, false);
}

void WebSocketConnection::finish(bool reportFailure, const std::string& error, int code,
                                 const std::string& reason, bool clean) {
  if (ended_) return;
  ended_ = true;
  const bool wasOpen = open_.exchange(false);
  timer_.cancel();
  beast::error_code ignored;
  beast::get_lowest_layer(impl_->ws).close(ignored);
  auto self = shared_from_this();
  if (wasOpen) {
    if (reportFailure) {
      if (events_.failed) events_.failed(self, error);
    } else if (events_.closed) {
      events_.closed(self, code, reason, clean);
    }
  }
  if (events_.ended) events_.ended(self);
  events_ = {};
}

}  // namespace crvn
