#include "platform/http/HTTPServer.h"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <optional>
#include <utility>

#include "platform/dispatch/SerialQueue.h"
#include "platform/http/HTTPConnection.h"
#include "platform/net/ConnectionAdmission.h"
#include "platform/net/RelaySockets.h"
#include "platform/text/PeerLogScope.h"

namespace crvn {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
bool isLoopbackAddress(const std::string& address) {
  return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}
// The key of the strangers' shared eviction budget.
constexpr const char* kAllStrangers = "";
}  // namespace

struct HTTPServer::Listener {
  std::shared_ptr<SerialQueue> queue = SerialQueue::create("http.server");
  tcp::acceptor acceptor{queue->ioContext()};
  std::atomic<uint16_t> port{0};
  std::atomic<bool> open{false};
};

HTTPServer::HTTPServer() = default;

HTTPServer::~HTTPServer() { closeListeningSocket(); }

void HTTPServer::closeListeningSocket() {
  auto listener = listener_;
  if (!listener) return;
  listener->queue->sync([&] {
    boost::system::error_code ignored;
    listener->acceptor.close(ignored);
    heldTimer_.cancel();
    heldTimer_ = {};
    filterTimer_.cancel();
    filterTimer_ = {};
    nextFilterAt_ = {};
    filterRefused_ = false;
    held_.closeAll();
    keptOut_ = ListenerBlock();
  });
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
  // The accept itself gives the peer's address, even of a connection reset
  // since; asking the socket later would not.
  auto endpoint = std::make_shared<tcp::endpoint>();
  listener->acceptor.async_accept(*endpoint, [weak = weak_from_this(), listener, endpoint](
                                                 boost::system::error_code ec, tcp::socket socket) {
    auto self = weak.lock();
    if (!self || !listener->open || ec == asio::error::operation_aborted) return;
    if (!ec) {
      boost::system::error_code localError;
      const auto local = socket.local_endpoint(localError);
      self->take(socket.release(), Peer{endpoint->address().to_string(), endpoint->port(),
                                        localError ? std::string() : local.address().to_string()});
    }
    self->acceptNext();
  });
}

bool HTTPServer::isThisComputer(const Peer& peer) {
  if (isLoopbackAddress(peer.address)) return true;
  return peer.address == peer.localAddress && !RelaySockets::isRelaySocketEnd(peer.address, peer.port);
}

void HTTPServer::take(int fd, const Peer& peer) {
  const PeerLogScope scope(peer.address);
  if (!peer.localAddress.empty()) localAddresses_.insert(peer.localAddress);
  const bool thisComputer = isThisComputer(peer);
  const bool stranger = !thisComputer && !isPreferredAddress(peer.address);
  const TimePoint now = currentClock()->now();
  if (stranger) {
    if (const auto barred = misses_.barredUntil(peer.address, now)) {
      refuseMissing(fd, peer, *barred);
      return;
    }
  }
  if (stranger && !rate_.admits(peer.address, now)) {
    refuse(fd, peer, stranger);
    if (auto line = rateRefusals_.refused("Refusing connections from " + peer.address + ": more than " +
                                          std::to_string(int(kConnectionsPerSecondPerAddress)) + " a second"))
      log(*line);
    return;
  }
  auto connection = admit(peer, stranger, thisComputer);
  if (!connection) {
    refuse(fd, peer, stranger);
    return;
  }
  keptOut_.release(fd);
  connection->queue().async([connection, fd] { connection->startWithSocket(fd); });
}

void HTTPServer::refuse(int fd, const Peer& peer, bool stranger) {
  if (!stranger) {
    ::close(fd);
    return;
  }
  const auto cut = held_.hold(fd, peer.address, currentClock()->now());
  // Until then its connection attempts would only be refused again, or take
  // the place of another's.
  if (const auto full = held_.fullUntil(peer.address)) keepOut(peer.address, *full);
  if (cut) keepOut(cut->address, cut->until);
  filterKeptOut();
  // What is kept out is let in when a held connection is due, or later.
  if (!heldTimer_) closeHeldConnections();
}

void HTTPServer::refuseMissing(int fd, const Peer& peer, TimePoint until) {
  keepOut(peer.address, until);
  refuse(fd, peer, true);
  if (auto line = missRefusals_.refused(
          "Keeping out " + peer.address + " for " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kMissBarTime).count()) +
          " s: too many requests for what is not here"))
    log(*line);
}

std::optional<TimePoint> HTTPServer::spendMiss(const std::string& address) {
  const TimePoint now = currentClock()->now();
  if (!isPreferredAddress(address)) {
    if (misses_.spend(address, now)) return now;
    return std::nullopt;
  }
  const Duration delay = preferredMisses_.spend(address, now);
  if (delay > Duration::zero()) {
    // One line an episode, without the count of the one before.
    const std::string line = "Slowing the answers to " + address + ": more than " +
                             std::to_string(int(kPreferredMissesPerSecond)) +
                             " requests a second for what is not here";
    if (pacedMisses_.refused(line)) log(line);
  }
  return now + delay;
}

void HTTPServer::holdMissing(int fd, const std::string& address) {
  // Closed unless the listening thread takes it.
  auto socket = std::shared_ptr<int>(new int(fd), [](int* owned) {
    if (*owned >= 0) ::close(*owned);
    delete owned;
  });
  auto listener = listener_;
  if (!listener) return;
  listener->queue->async([weak = weak_from_this(), listener, socket, address] {
    auto self = weak.lock();
    if (!self || !listener->open) return;
    const TimePoint now = currentClock()->now();
    self->refuseMissing(std::exchange(*socket, -1), Peer{address, 0, {}},
                        self->misses_.barredUntil(address, now).value_or(now + kMissBarTime));
  });
}

void HTTPServer::keepOut(const std::string& address, TimePoint until) {
  if (isLoopbackAddress(address) || localAddresses_.contains(address) || isPreferredAddress(address)) return;
  keptOut_.block(address, until);
}

void HTTPServer::closeHeldConnections() {
  heldTimer_ = {};
  auto listener = listener_;
  if (!listener) return;
  const TimePoint now = currentClock()->now();
  auto next = held_.closeDue(now);
  if (const auto keptOutUntil = keptOut_.expire(now))
    next = next ? std::min(*next, *keptOutUntil) : keptOutUntil;
  filterKeptOut();
  if (!next) return;
  heldTimer_ = listener->queue->after(*next - now, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->closeHeldConnections();
  });
}

void HTTPServer::filterKeptOut() {
  auto listener = listener_;
  if (!listener || filterTimer_ || !keptOut_.pending()) return;
  const TimePoint now = currentClock()->now();
  auto retryAfter = nextFilterAt_ - now;
  if (retryAfter <= Duration::zero()) {
    nextFilterAt_ = now + kKeptOutFilterInterval;
    std::error_code error;
    if (keptOut_.apply(listener->acceptor.native_handle(), &error)) {
      if (std::exchange(filterRefused_, false))
        log("Addresses kept out: " + std::to_string(keptOut_.size()) + "; the kernel took them");
      return;
    }
    if (!std::exchange(filterRefused_, true))
      log("Addresses kept out: " + std::to_string(keptOut_.size()) + "; the kernel refused them (" +
          error.message() + "), trying again");
    retryAfter = kKeptOutFilterRetry;
  }
  filterTimer_ = listener->queue->after(retryAfter, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->filterTimer_ = {};
    self->filterKeptOut();
  });
}

std::shared_ptr<HTTPConnection> HTTPServer::admit(const Peer& peer, bool stranger, bool thisComputer) {
  const std::string& peerAddress = peer.address;
  const auto preferred = preferred_ ? preferred_() : std::vector<std::string>{};
  std::shared_ptr<HTTPConnection> connection, evicted;
  std::optional<std::string> line;
  {
    std::lock_guard lock(connectionsLock_);
    std::vector<ConnectionAdmission::Slot> slots;
    slots.reserve(connections_.size());
    for (const auto& live : connections_)
      slots.push_back({live.peerAddress, live.connection->isIdle(), live.connection->activitySince()});
    const auto decision = ConnectionAdmission::decide(slots, peerAddress, preferred,
                                                      {maxConnections_, maxConnectionsPerAddress_});
    if (!decision.admit) {
      line = refusals_.refused("Refusing a connection: " + decision.refusal);
    } else if (decision.evict && stranger &&
               !strangerEvictions_.admits(kAllStrangers, currentClock()->now())) {
      line = refusals_.refused("Refusing a connection: no free place for " + peerAddress +
                               ", and connections were closed for strangers " +
                               std::to_string(int(kStrangerEvictionsPerSecond)) + " times a second already");
    } else if (factory_) {
      if (decision.evict) {
        const auto victim = connections_.begin() + std::ptrdiff_t(*decision.evict);
        evicted = victim->connection;
        line = evictions_.refused("Closing a connection from " + victim->peerAddress + " to take one from " +
                                  peerAddress);
        connections_.erase(victim);
      }
      connection = factory_(HTTPConfig{weak_from_this(), SerialQueue::create("http.connection"), peerAddress,
                                       peer.port, thisComputer});
      if (connection) connections_.push_back({connection, peerAddress});
    }
  }
  if (line) log(*line);
  if (evicted) evicted->stop();
  return connection;
}

void HTTPServer::preferredAddressesChanged() {
  auto listener = listener_;
  if (!listener) return;
  listener->queue->async([weak = weak_from_this(), listener] {
    auto self = weak.lock();
    if (!self || !listener->open || !self->preferred_) return;
    bool letIn = false;
    for (const auto& address : self->preferred_()) letIn = self->keptOut_.unblock(address) || letIn;
    if (!letIn) return;
    // Its connection attempts are dropped until the socket has the change.
    self->filterTimer_.cancel();
    self->filterTimer_ = {};
    self->nextFilterAt_ = {};
    self->filterKeptOut();
  });
}

bool HTTPServer::isPreferredAddress(const std::string& address) const {
  if (!preferred_) return false;
  const auto preferred = preferred_();
  return std::find(preferred.begin(), preferred.end(), address) != preferred.end();
}

void HTTPServer::stop() {
  if (auto listener = listener_) listener->open = false;
  closeListeningSocket();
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

std::vector<std::shared_ptr<HTTPConnection>> HTTPServer::liveConnections() const {
  std::lock_guard lock(connectionsLock_);
  std::vector<std::shared_ptr<HTTPConnection>> live;
  live.reserve(connections_.size());
  for (const auto& connection : connections_) live.push_back(connection.connection);
  return live;
}

size_t HTTPServer::numberOfHeldConnections() const {
  size_t count = 0;
  if (auto listener = listener_) listener->queue->sync([&] { count = held_.size(); });
  return count;
}

void HTTPServer::connectionDidDie(HTTPConnection* connection) {
  std::lock_guard lock(connectionsLock_);
  std::erase_if(connections_,
                [&](const LiveConnection& live) { return live.connection.get() == connection; });
}

void HTTPServer::log(const std::string& message) const {
  if (logger_) logger_(message);
}

}  // namespace crvn
