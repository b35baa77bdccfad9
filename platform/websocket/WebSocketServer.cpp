#include "platform/websocket/WebSocketServer.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <mutex>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/net/ConnectionAdmission.h"
#include "platform/net/LocalSubnets.h"

namespace crvn {

namespace asio = boost::asio;
using asio::ip::tcp;

struct WebSocketServer::Core {
  std::shared_ptr<SerialQueue> queue = SerialQueue::create("websocket");
  tcp::acceptor acceptor{queue->ioContext()};
  std::atomic<uint16_t> port{0};
  bool stopped = false;                // on the queue
  mutable std::mutex connectionsLock;  // written on the queue, counted anywhere
  std::vector<std::shared_ptr<WebSocketConnection>> connections;

  void closeEverything(bool handshake) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    std::vector<std::shared_ptr<WebSocketConnection>> live;
    {
      std::lock_guard lock(connectionsLock);
      live = connections;
    }
    for (auto& connection : live) {
      if (handshake)
        connection->beginClose(1001, "server stopping");
      else
        connection->abort("server gone");
    }
  }
};

std::shared_ptr<WebSocketServer> WebSocketServer::create(Options options,
                                                         std::weak_ptr<WebSocketServerDelegate> delegate,
                                                         std::shared_ptr<DispatchQueue> delegateQueue) {
  return std::shared_ptr<WebSocketServer>(
      new WebSocketServer(std::move(options), std::move(delegate), std::move(delegateQueue)));
}

WebSocketServer::WebSocketServer(Options options, std::weak_ptr<WebSocketServerDelegate> delegate,
                                 std::shared_ptr<DispatchQueue> delegateQueue)
    : options_(std::move(options)),
      delegate_(std::move(delegate)),
      delegateQueue_(std::move(delegateQueue)),
      core_(std::make_shared<Core>()) {}

WebSocketServer::~WebSocketServer() {
  core_->queue->async([core = core_] {
    core->stopped = true;
    core->closeEverything(false);
  });
  core_->queue->shutdown();
}

template <class F>
void WebSocketServer::report(F&& call) {
  if (!delegateQueue_) return;
  delegateQueue_->async([self = shared_from_this(), call = std::forward<F>(call)] {
    if (auto delegate = self->delegate_.lock()) call(*delegate, self);
  });
}

void WebSocketServer::start() {
  core_->queue->async([self = shared_from_this()] {
    auto& core = *self->core_;
    if (core.stopped) return;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address_v4(self->options_.address, ec);
    const tcp::endpoint endpoint(address, self->options_.port);
    if (!ec && !core.acceptor.open(endpoint.protocol(), ec) &&
        !core.acceptor.set_option(tcp::acceptor::reuse_address(true), ec) &&
        !core.acceptor.bind(endpoint, ec) &&
        !core.acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
      core.port = core.acceptor.local_endpoint(ec).port();
    }
    if (ec) {
      boost::system::error_code ignored;
      core.acceptor.close(ignored);
      const std::string error = ec.message();
      return self->report(
          [error](WebSocketServerDelegate& delegate, const std::shared_ptr<WebSocketServer>& server) {
            delegate.webSocketServerDidFail(server, error);
          });
    }
    self->report([](WebSocketServerDelegate& delegate, const std::shared_ptr<WebSocketServer>& server) {
      delegate.webSocketServerDidStart(server);
    });
    self->acceptNext();
  });
}

void WebSocketServer::acceptNext() {
  std::weak_ptr<WebSocketServer> weak = weak_from_this();
  core_->acceptor.async_accept([weak, core = core_](boost::system::error_code ec, tcp::socket socket) {
    auto self = weak.lock();
    if (!self || core->stopped || ec == asio::error::operation_aborted || !core->acceptor.is_open()) return;
    if (!ec) {
      boost::system::error_code peerError;
      const auto peer = socket.remote_endpoint(peerError);
      if (!peerError) self->admit(socket.release(), peer.address().to_string());
    }
    self->acceptNext();
  });
}

void WebSocketServer::admit(int fd, const std::string& peer) {
  auto refuse = [&](const std::string& why) {
    ::close(fd);
    report([peer, why](WebSocketServerDelegate& delegate, const std::shared_ptr<WebSocketServer>& server) {
      delegate.webSocketServerDidRefuse(server, peer, why);
    });
  };
  const bool allowed = options_.acceptPeer ? options_.acceptPeer(peer) : isOnLocalNetwork(peer);
  if (!allowed) return refuse("not on the local network");
  auto& core = *core_;
  const auto preferred = options_.preferredPeers ? options_.preferredPeers() : std::vector<std::string>{};
  std::shared_ptr<WebSocketConnection> evicted;
  {
    std::lock_guard lock(core.connectionsLock);
    // Listed connections that are not open are still in their opening handshake.
    const auto pending =
        std::count_if(core.connections.begin(), core.connections.end(),
                      [&](const auto& other) { return other->peerAddress() == peer && !other->isOpen(); });
    if (size_t(pending) >= options_.maxPendingPerPeer)
      return refuse(std::to_string(pending) + " opening handshakes from this address are under way");
    std::vector<ConnectionAdmission::Slot> slots;
    for (const auto& other : core.connections)
      slots.push_back({other->peerAddress(), !other->isOpen() || other->closing_, other->createdAt_});
    const auto decision = ConnectionAdmission::decide(
        slots, peer, preferred, {options_.maxConnections, options_.maxConnectionsPerPeer});
    if (!decision.admit) return refuse(decision.refusal);
    if (decision.evict) evicted = core.connections[*decision.evict];
  }
  // Ends at once (on this queue), taking itself off the list.
  if (evicted) evicted->abort("closed to make room for " + peer);
  std::weak_ptr<WebSocketServer> weak = weak_from_this();
  std::weak_ptr<Core> weakCore = core_;
  WebSocketConnection::Events events;
  events.opened = [weak, weakCore](const std::shared_ptr<WebSocketConnection>& connection,
                                   const std::string& request) {
    auto self = weak.lock();
    auto core = weakCore.lock();
    if (!self || !core) return;
    if (self->options_.closeOlderTwin) {
      std::vector<std::shared_ptr<WebSocketConnection>> twins;
      {
        std::lock_guard lock(core->connectionsLock);
        for (const auto& other : core->connections)
          if (other != connection && other->peerAddress() == connection->peerAddress() && other->isOpen())
            twins.push_back(other);
      }
      for (const auto& twin : twins) twin->beginClose(1000, "replaced by a newer connection");
    }
    self->report([connection, request](WebSocketServerDelegate& delegate,
                                       const std::shared_ptr<WebSocketServer>& server) {
      delegate.webSocketDidOpen(server, connection, request);
    });
  };
  events.text = [weak](const std::shared_ptr<WebSocketConnection>& connection, const std::string& text,
                       std::function<void()> handled) {
    auto self = weak.lock();
    if (!self || !self->delegateQueue_) return handled();
    self->delegateQueue_->async([self, connection, text, handled = std::move(handled)] {
      if (auto delegate = self->delegate_.lock()) delegate->webSocketDidReceiveText(self, connection, text);
      handled();
    });
  };
  events.failed = [weak](const std::shared_ptr<WebSocketConnection>& connection, const std::string& error) {
    if (auto self = weak.lock())
      self->report([connection, error](WebSocketServerDelegate& delegate,
                                       const std::shared_ptr<WebSocketServer>& server) {
        delegate.webSocketDidFail(server, connection, error);
      });
  };
  events.closed = [weak](const std::shared_ptr<WebSocketConnection>& connection, int code,
                         const std::string& reason, bool clean) {
    if (auto self = weak.lock())
      self->report([connection, code, reason, clean](WebSocketServerDelegate& delegate,
                                                     const std::shared_ptr<WebSocketServer>& server) {
        delegate.webSocketDidClose(server, connection, code, reason, clean);
      });
  };
  events.ended = [weakCore](const std::shared_ptr<WebSocketConnection>& connection) {
    if (auto core = weakCore.lock()) {
      std::lock_guard lock(core->connectionsLock);
      std::erase(core->connections, connection);
    }
  };
  auto connection = std::shared_ptr<WebSocketConnection>(
      new WebSocketConnection(core.queue, fd, peer, options_.limits, std::move(events)));
  {
    std::lock_guard lock(core.connectionsLock);
    core.connections.push_back(connection);
  }
  connection->start();
}

void WebSocketServer::stop() {
  core_->queue->async([self = shared_from_this()] {
    auto& core = *self->core_;
    if (core.stopped) return;
    core.stopped = true;
    core.closeEverything(true);
    self->report([](WebSocketServerDelegate& delegate, const std::shared_ptr<WebSocketServer>& server) {
      delegate.webSocketServerDidStop(server);
    });
  });
}

uint16_t WebSocketServer::port() const { return core_->port.load(); }

size_t WebSocketServer::connectionCount() const {
  std::lock_guard lock(core_->connectionsLock);
  return core_->connections.size();
}

}  // namespace crvn
