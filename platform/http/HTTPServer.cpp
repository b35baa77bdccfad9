#include "platform/http/HTTPServer.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <optional>

#include "platform/dispatch/SerialQueue.h"
#include "platform/http/HTTPConnection.h"

namespace crvn {

namespace asio = boost::asio;
using asio::ip::tcp;

struct HTTPServer::Listener {
  std::shared_ptr<SerialQueue> queue = SerialQueue::create("http.server");
  tcp::acceptor acceptor{queue->ioContext()};
  std::atomic<uint16_t> port{0};
  std::atomic<bool> open{false};
};

HTTPServer::HTTPServer() = default;

HTTPServer::~HTTPServer() {
  if (listener_) {
    auto listener = listener_;
    listener->queue->sync([&] {
      boost::system::error_code ignored;
      listener->acceptor.close(ignored);
    });
  }
}

bool HTTPServer::start(uint16_t port, std::error_code& error) {
  error.clear();
  if (isRunning()) {
    error = std::make_error_code(std::errc::already_connected);
    return false;
  }
  auto listener = std::make_shared<Listener>();
  boost::system::error_code ec;
  const auto address = asio::ip::make_address_v4(interface_, ec);
  if (ec) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  bool ok = false;
  listener->queue->sync([&] {
    const tcp::endpoint endpoint(address, port);
    auto& acceptor = listener->acceptor;
    if (!acceptor.open(endpoint.protocol(), ec) &&
        !acceptor.set_option(tcp::acceptor::reuse_address(true), ec) && !acceptor.bind(endpoint, ec) &&
        !acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
      listener->port = acceptor.local_endpoint(ec).port();
      ok = !ec;
    }
    if (!ok) {
      boost::system::error_code ignored;
      acceptor.close(ignored);
    }
  });
  if (!ok) {
    error = std::error_code(ec.value(), std::system_category());
    return false;
  }
  listener->open = true;
  listener_ = listener;
  listener->queue->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->acceptNext();
  });
  return true;
}

void HTTPServer::acceptNext() {
  auto listener = listener_;
  if (!listener || !listener->open) return;
  auto queue = SerialQueue::create("http.connection");
  listener->acceptor.async_accept(queue->ioContext(), [weak = weak_from_this(), listener, queue](
                                                          boost::system::error_code ec, tcp::socket socket) {
    auto self = weak.lock();
    if (!self || !listener->open || ec == asio::error::operation_aborted) {
      queue->shutdown();
      return;
    }
    if (!ec) {
      std::shared_ptr<HTTPConnection> connection;
      std::optional<std::string> refusal;
      boost::system::error_code peerError;
      const auto peer = socket.remote_endpoint(peerError);
      const std::string peerAddress = peerError ? std::string() : peer.address().to_string();
      {
        std::lock_guard lock(self->connectionsLock_);
        const auto fromPeer = std::count_if(self->connections_.begin(), self->connections_.end(),
                                            [&](const LiveConnection& live) { return live.peerAddress == peerAddress; });
        if (self->connections_.size() >= self->maxConnections_) {
          refusal =
              self->refusals_.refused("Refusing a connection: " + std::to_string(self->connections_.size()) +
                                      " connections are open already");
        } else if (size_t(fromPeer) >= self->maxConnectionsPerAddress_) {
          refusal = self->refusals_.refused("Refusing a connection: " + peerAddress + " holds " +
                                            std::to_string(fromPeer) + " connections already");
        } else if (self->factory_) {
          connection = self->factory_(HTTPConfig{weak, queue});
          if (connection) self->connections_.push_back({connection, peerAddress});
        }
      }
      if (refusal) self->log(*refusal);
      if (connection) {
        const int fd = socket.release();
        queue->async([connection, fd] { connection->startWithSocket(fd); });
      } else {
        boost::system::error_code ignored;
        socket.close(ignored);
        queue->shutdown();
      }
    } else {
      queue->shutdown();
    }
    self->acceptNext();
  });
}

void HTTPServer::stop() {
  if (auto listener = listener_) {
    listener->open = false;
    listener->queue->sync([&] {
      boost::system::error_code ignored;
      listener->acceptor.close(ignored);
    });
  }
  std::vector<std::shared_ptr<HTTPConnection>> live;
  {
    std::lock_guard lock(connectionsLock_);
    for (const auto& entry : connections_) live.push_back(entry.connection);
  }
  for (auto& connection : live) connection->stop();
}

bool HTTPServer::isRunning() const { return listener_ && listener_->open; }

uint16_t HTTPServer::listeningPort() const { return listener_ ? listener_->port.load() : 0; }

void HTTPServer::setDocumentRoot(std::filesystem::path root) {
  log("Documentroot set: " + root.string());
  std::lock_guard lock(rootMutex_);
  documentRoot_ = std::move(root);
}

std::filesystem::path HTTPServer::documentRoot() const {
  std::filesystem::path root;
  {
    std::lock_guard lock(rootMutex_);
    root = documentRoot_;
  }
  log("Documentroot returned: " + root.string());
  return root;
}

size_t HTTPServer::numberOfHTTPConnections() const {
  std::lock_guard lock(connectionsLock_);
  return connections_.size();
}

void HTTPServer::connectionDidDie(HTTPConnection* connection) {
  std::lock_guard lock(connectionsLock_);
  std::erase_if(connections_, [&](const LiveConnection& live) { return live.connection.get() == connection; });
}

void HTTPServer::log(const std::string& message) const {
  if (logger_) logger_(message);
}

}  // namespace crvn
