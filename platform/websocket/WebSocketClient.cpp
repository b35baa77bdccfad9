#include "platform/websocket/WebSocketClient.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>

#include "platform/dispatch/SerialQueue.h"

namespace crvn {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

struct WebSocketClient::Impl {
  Impl(asio::io_context& io, const Options& options)
      : context(ssl::context::tls_client), resolver(io), stream(io, configured(context, options)) {}

  static ssl::context& configured(ssl::context& context, const Options& options) {
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    if (options.verifyPeer) {
      boost::system::error_code ignored;
      context.set_default_verify_paths(ignored);
      if (!options.caFile.empty()) context.load_verify_file(options.caFile, ignored);
      context.set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
    } else {
      context.set_verify_mode(ssl::verify_none);
    }
    return context;
  }

  ssl::context context;
  tcp::resolver resolver;
  websocket::stream<ssl::stream<tcp::socket>> stream;
  boost::beast::flat_buffer readBuffer;
  std::string host;
  std::string port;
  std::string target;
};

std::shared_ptr<WebSocketClient> WebSocketClient::create(std::shared_ptr<SerialQueue> queue, Callbacks callbacks,
                                                         Options options) {
  return std::shared_ptr<WebSocketClient>(
      new WebSocketClient(std::move(queue), std::move(callbacks), std::move(options)));
}

WebSocketClient::WebSocketClient(std::shared_ptr<SerialQueue> queue, Callbacks callbacks, Options options)
    : queue_(std::move(queue)),
      callbacks_(std::move(callbacks)),
      options_(std::move(options)),
      impl_(std::make_unique<Impl>(queue_->ioContext(), options_)) {}

WebSocketClient::~WebSocketClient() {
  timeout_.cancel();
  writeTimeout_.cancel();
}

std::string WebSocketClient::certificateFingerprint(SSL* ssl) {
  X509* certificate = SSL_get1_peer_certificate(ssl);
  if (!certificate) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  const bool ok = X509_digest(certificate, EVP_sha256(), digest, &length) == 1;
  X509_free(certificate);
  if (!ok) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

void WebSocketClient::open(const std::string& url) {
  auto self = shared_from_this();
  queue_->async([self, url] { self->start(url); });
}

void WebSocketClient::start(const std::string& url) {
  if (state_ != State::Idle) return;
  state_ = State::Opening;
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || parsed->scheme() != "wss" || parsed->host().empty())
    return finish(1006, "invalid websocket URL", false);
  impl_->host = std::string(parsed->host_address());
  impl_->port = parsed->has_port() ? std::string(parsed->port()) : "443";
  impl_->target = parsed->encoded_target().empty() ? "/" : std::string(parsed->encoded_target());
  std::weak_ptr<WebSocketClient> weak = weak_from_this();
  timeout_ = queue_->after(options_.openTimeout, [weak] {
    if (auto self = weak.lock(); self && self->state_ == State::Opening)
      self->finish(1006, "connection timed out", false);
  });
  auto self = shared_from_this();
  impl_->resolver.async_resolve(
      impl_->host, impl_->port, [self](boost::system::error_code error, tcp::resolver::results_type results) {
        if (self->state_ != State::Opening) return;
        if (error) return self->finish(1006, error.message(), false);
        auto& socket = boost::beast::get_lowest_layer(self->impl_->stream);
        asio::async_connect(socket, results, [self](boost::system::error_code connectError, const tcp::endpoint&) {
          if (self->state_ != State::Opening) return;
          if (connectError) return self->finish(1006, connectError.message(), false);
          self->connected();
        });
      });
}

void WebSocketClient::connected() {
  auto& tls = impl_->stream.next_layer();
  boost::system::error_code notAnAddress;
  asio::ip::make_address(impl_->host, notAnAddress);
  if (notAnAddress) SSL_set_tlsext_host_name(tls.native_handle(), impl_->host.c_str());
  if (options_.verifyPeer) tls.set_verify_callback(ssl::host_name_verification(impl_->host));
  auto self = shared_from_this();
  tls.async_handshake(ssl::stream_base::client, [self](boost::system::error_code error) {
    if (self->state_ != State::Opening) return;
    if (error) return self->finish(1006, error.message(), false);
    const std::string fingerprint = certificateFingerprint(self->impl_->stream.next_layer().native_handle());
    if (!self->options_.pinnedCertificate.empty() && fingerprint != self->options_.pinnedCertificate)
      return self->finish(1006, "the server's certificate is not the one it showed before", false);
    if (self->callbacks_.onCertificate) self->callbacks_.onCertificate(fingerprint);
    if (self->state_ != State::Opening) return;
    auto& stream = self->impl_->stream;
    stream.read_message_max(self->options_.maxMessageSize);
    stream.text(true);
    const std::string hostHeader = self->impl_->host + ":" + self->impl_->port;
    stream.async_handshake(hostHeader, self->impl_->target, [self](boost::system::error_code wsError) {
      if (self->state_ != State::Opening) return;
      if (wsError) return self->finish(1006, wsError.message(), false);
      self->timeout_.cancel();
      self->state_ = State::Open;
      self->open_ = true;
      if (self->callbacks_.onOpen) self->callbacks_.onOpen();
      if (self->state_ != State::Open) return;
      self->readNext();
      self->writeNext();
    });
  });
}

void WebSocketClient::readNext() {
  auto self = shared_from_this();
  impl_->stream.async_read(impl_->readBuffer, [self](boost::system::error_code error, size_t) {
    if (self->state_ != State::Open) return;
    if (error) {
      const auto& reason = self->impl_->stream.reason();
      if (error == websocket::error::closed)
        return self->finish(uint16_t(reason.code), std::string(reason.reason.c_str()), true);
      return self->finish(1006, error.message(), false);
    }
    auto data = self->impl_->readBuffer.data();
    std::string text(static_cast<const char*>(data.data()), data.size());
    self->impl_->readBuffer.consume(self->impl_->readBuffer.size());
    if (self->impl_->stream.got_text() && self->callbacks_.onText) self->callbacks_.onText(std::move(text));
    if (self->state_ == State::Open) self->readNext();
  });
}

bool WebSocketClient::sendText(std::string text) {
  if (!open_) return false;
  const size_t size = text.size();
  size_t current = buffered_.load();
  do {
    if (current + size > options_.maxBufferedBytes) return false;
  } while (!buffered_.compare_exchange_weak(current, current + size));
  auto self = shared_from_this();
  queue_->async([self, text = std::move(text)]() mutable {
    if (self->state_ != State::Open) {
      self->buffered_ -= text.size();
      return;
    }
    self->pending_.push_back(std::move(text));
    self->writeNext();
  });
  return true;
}

void WebSocketClient::writeNext() {
  if (state_ != State::Open || writing_ || pending_.empty()) return;
  writing_ = true;
  const uint64_t write = ++writes_;
  std::weak_ptr<WebSocketClient> weak = weak_from_this();
  writeTimeout_ = queue_->after(options_.writeTimeout, [weak, write] {
    if (auto self = weak.lock(); self && self->state_ == State::Open && self->writing_ && self->writes_ == write)
      self->finish(1006, "the server has read nothing for too long", false);
  });
  auto self = shared_from_this();
  impl_->stream.async_write(asio::buffer(pending_.front()), [self](boost::system::error_code error, size_t) {
    self->writeTimeout_.cancel();
    self->writing_ = false;
    // The message leaves the queue only now: the write reads it until it completes.
    self->buffered_ -= self->pending_.front().size();
    self->pending_.pop_front();
    if (self->state_ != State::Open) return;
    if (error) return self->finish(1006, error.message(), false);
    self->writeNext();
  });
}

void WebSocketClient::close() {
  auto self = shared_from_this();
  queue_->async([self] { self->closeNow(); });
}

void WebSocketClient::closeNow() {
  if (state_ == State::Closed) return;
  callbacks_ = {};
  finish(1000, "", true);
}

void WebSocketClient::finish(uint16_t code, const std::string& reason, bool wasClean) {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  open_ = false;
  timeout_.cancel();
  writeTimeout_.cancel();
  // A message being written stays until its write completes.
  const auto unsent = pending_.begin() + (writing_ && !pending_.empty() ? 1 : 0);
  size_t dropped = 0;
  for (auto text = unsent; text != pending_.end(); ++text) dropped += text->size();
  pending_.erase(unsent, pending_.end());
  buffered_ -= dropped;
  boost::system::error_code ignored;
  impl_->resolver.cancel();
  auto& socket = boost::beast::get_lowest_layer(impl_->stream);
  socket.cancel(ignored);
  socket.close(ignored);
  if (callbacks_.onClose) callbacks_.onClose(code, reason, wasClean);
}

}  // namespace crvn
