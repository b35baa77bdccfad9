#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/net/ConnectionHold.h"
#include "platform/net/ConnectionRate.h"
#include "platform/net/ListenerBlock.h"
#include "platform/net/MissBudget.h"
#include "platform/net/MissPacer.h"
#include "platform/text/RefusalLog.h"

namespace crvn {

class HTTPConnection;
class SerialQueue;

// What a new connection is made with.
struct HTTPConfig {
  std::weak_ptr<class HTTPServer> server;
  std::shared_ptr<SerialQueue> queue;  // the connection's own serial queue and thread
  // The peer, as the accept gave it: a peer that resets its connection at
  // once has no address to ask for afterwards.
  std::string remoteAddress;
  uint16_t remotePort = 0;
  bool thisComputer = false;  // the peer is this computer (HTTPServer)
};

// An HTTP/1.1 server: listens on one address and port and hands each
// accepted socket to a new connection made by the connection factory. Each
// connection runs on a thread of its own, so that a response may block it.
// Connections are bounded in all and per peer address; when a bound is
// reached, an idle connection makes room for the new one, and a preferred
// address (ConnectionAdmission) always gets in. A peer that opens
// connections faster than its rate (ConnectionRate) has the ones past it
// closed at the accept, on the listening thread, so that a churn of
// connections costs no thread each. This computer (loopback, or a peer at
// the very address it reached us at, which no other host can send from;
// not a fetch this program relays for a peer) and the preferred addresses
// have no such rate. The other peers, strangers, make room by closing a
// connection only within a budget they share, so that strangers that
// reopen what was closed for them from many addresses cannot make the
// server close and open connections without end; past it, a stranger that
// finds no free place is refused at the accept. A stranger's refused
// connection is held open and unread for a while before it is closed
// (ConnectionHold), so that one reopened at once does not come back at
// once; an address holds no more than its share of them. An address that
// holds its whole share, or whose held connection was closed early for
// another, is kept out at the listening socket (ListenerBlock) until its
// held connection's time is up: its connection attempts are dropped unseen,
// so that reopening costs the server nothing. The socket is given a change
// of them within kKeptOutFilterInterval, and given them again while the
// kernel refuses them. This computer and the preferred addresses are never
// held nor kept out: an address kept out that becomes preferred is let in
// at once (preferredAddressesChanged). A stranger's requests that get an error answer (for
// what is not there, or bad ones) spend from its budget and from one that
// all strangers share (MissBudget): past either, the connection that asked
// is held unanswered, as a refused one, and the address is kept out for
// kMissBarTime, its new connections refused at the accept meanwhile, so
// that guessing at what the server holds, from however many addresses,
// costs a bounded share of a core. A preferred address's error answers are
// never refused but paced (MissPacer): past its own budget each waits its
// turn, so that a host that takes such an address costs little too.
// Connections that find no room are refused and logged one line per
// episode.
class HTTPServer : public std::enable_shared_from_this<HTTPServer> {
 public:
  using ConnectionFactory = std::function<std::shared_ptr<HTTPConnection>(HTTPConfig)>;
  using Logger = std::function<void(const std::string&)>;
  using PreferredAddresses = std::function<std::vector<std::string>()>;
  static constexpr size_t kDefaultMaxConnections = 64;
  // So that one peer cannot hold every slot with idle or trickling sockets.
  static constexpr size_t kDefaultMaxConnectionsPerAddress = 8;
  // New connections a second of one address that is neither this computer
  // nor preferred, and how many it may open at once.
  static constexpr double kConnectionsPerSecondPerAddress = 20;
  static constexpr double kConnectionBurstPerAddress = 40;
  // Connections closed a second to make room for strangers, all together,
  // and how many at once.
  static constexpr double kStrangerEvictionsPerSecond = 20;
  static constexpr double kStrangerEvictionBurst = 40;
  // How long a stranger's refused connection is held before it is closed (as
  // long as a request head may take), and how many are held at most.
  static constexpr Duration kRefusedConnectionHoldTime = std::chrono::seconds(10);
  static constexpr size_t kMaxHeldRefusedConnections = 256;
  static constexpr size_t kMaxHeldRefusedConnectionsPerAddress = 4;
  // How often at most the listening socket takes the addresses kept out, so
  // that a flood that changes them all the time does not have the kernel
  // check and compile the filter for each change; and how soon it tries
  // again when the kernel refused them.
  static constexpr Duration kKeptOutFilterInterval = std::chrono::milliseconds(100);
  static constexpr Duration kKeptOutFilterRetry = std::chrono::seconds(1);
  // Error answers a second of one stranger, and how many at once; the same
  // for all strangers together; how long a stranger past either is barred.
  static constexpr double kMissesPerSecondPerAddress = 2;
  static constexpr double kMissBurstPerAddress = 40;
  static constexpr double kStrangerMissesPerSecond = 20;
  static constexpr double kStrangerMissBurst = 120;
  static constexpr Duration kMissBarTime = std::chrono::seconds(10);
  // Error answers a second of a preferred address, and how many at once;
  // those past them wait their turn.
  static constexpr double kPreferredMissesPerSecond = 20;
  static constexpr double kPreferredMissBurst = 40;

  HTTPServer();
  virtual ~HTTPServer();
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  // Set before start().
  void setInterface(std::string address) { interface_ = std::move(address); }  // IPv4 text; default all
  void setConnectionFactory(ConnectionFactory factory) { factory_ = std::move(factory); }
  void setMaxConnections(size_t count) { maxConnections_ = count; }
  void setMaxConnectionsPerAddress(size_t count) { maxConnectionsPerAddress_ = count; }
  void setLogger(Logger logger) { logger_ = std::move(logger); }
  // The addresses that never yield their connections to others and may take
  // the place of another address's connection; asked on the accepting thread.
  void setPreferredAddresses(PreferredAddresses preferred) { preferred_ = std::move(preferred); }
  bool isPreferredAddress(const std::string& address) const;
  // The preferred addresses may have changed: one that was kept out is let
  // in at once, the listening socket given the change without waiting. Any
  // thread.
  void preferredAddressesChanged();

  // Binds and listens; false with the error when the port cannot be bound.
  bool start(uint16_t port, std::error_code& error);
  // Closes the listening socket and every live connection.
  void stop();
  bool isRunning() const;
  uint16_t listeningPort() const;

  void setDocumentRoot(std::filesystem::path root);
  std::filesystem::path documentRoot() const;

  size_t numberOfHTTPConnections() const;
  // The connections alive now.
  std::vector<std::shared_ptr<HTTPConnection>> liveConnections() const;
  // Refused connections held open, not yet closed.
  size_t numberOfHeldConnections() const;
  // A connection that died tells its server; the base removes it from the list.
  virtual void connectionDidDie(HTTPConnection* connection);
  // When a connection of the address, not this computer's, may give an
  // error answer, on the current clock: a preferred address's at once or,
  // past its budget, at the returned time; a stranger's at once while its
  // budget lasts, else never (none); any thread. At once is the time of the
  // spending.
  std::optional<TimePoint> spendMiss(const std::string& address);
  // Takes the socket of a stranger's connection that has no error answer
  // left, to hold it unanswered and keep the address out; any thread.
  void holdMissing(int fd, const std::string& address);

  void log(const std::string& message) const;

 private:
  struct Peer {
    std::string address;
    uint16_t port = 0;
    std::string localAddress;  // the address it reached us at
  };
  void acceptNext();
  // Closes the listening socket and the held connections; any thread.
  void closeListeningSocket();
  static bool isThisComputer(const Peer& peer);
  // On the listening thread: closes the accepted socket of a peer past its
  // rate or barred for its misses, or hands it to a new connection with a
  // thread of its own.
  void take(int fd, const Peer& peer);
  // Registers a connection for the peer, making room when needed (for a
  // stranger, within the strangers' budget); none when refused.
  std::shared_ptr<HTTPConnection> admit(const Peer& peer, bool stranger, bool thisComputer);
  // On the listening thread: refuses a stranger barred for its misses until then.
  void refuseMissing(int fd, const Peer& peer, TimePoint until);
  // On the listening thread: a stranger's refused socket is held, another's closed.
  void refuse(int fd, const Peer& peer, bool stranger);
  // On the listening thread: keeps a stranger's address out until then.
  void keepOut(const std::string& address, TimePoint until);
  // Closes the held connections that are due, lets in again the addresses
  // whose time is up, and waits for the next.
  void closeHeldConnections();
  // On the listening thread: gives the listening socket the addresses kept
  // out, at once or, within kKeptOutFilterInterval of the last time, then.
  void filterKeptOut();

  struct Listener;
  std::shared_ptr<Listener> listener_;
  std::string interface_ = "0.0.0.0";
  ConnectionFactory factory_;
  size_t maxConnections_ = kDefaultMaxConnections;
  size_t maxConnectionsPerAddress_ = kDefaultMaxConnectionsPerAddress;
  Logger logger_;
  PreferredAddresses preferred_;
  RefusalLog refusals_{"connections"};
  ConnectionRate rate_{
      {kConnectionsPerSecondPerAddress, kConnectionBurstPerAddress}};  // listening thread only
  RefusalLog rateRefusals_{"connections"};
  RefusalLog evictions_{"connections"};
  // The strangers' budget, under one key for all of them; listening thread only.
  ConnectionRate strangerEvictions_{{kStrangerEvictionsPerSecond, kStrangerEvictionBurst}};
  MissBudget misses_{{{kMissesPerSecondPerAddress, kMissBurstPerAddress},
                      {kStrangerMissesPerSecond, kStrangerMissBurst},
                      kMissBarTime}};
  RefusalLog missRefusals_{"connections"};
  MissPacer preferredMisses_{{kPreferredMissesPerSecond, kPreferredMissBurst}};
  RefusalLog pacedMisses_{"answers"};  // episodes of paced answers
  // Listening thread only; the timer runs while any is held or kept out.
  ConnectionHold held_{
      {kRefusedConnectionHoldTime, kMaxHeldRefusedConnections, kMaxHeldRefusedConnectionsPerAddress}};
  ListenerBlock keptOut_;
  std::set<std::string> localAddresses_;  // where peers reached this server
  Cancelable heldTimer_;
  Cancelable filterTimer_;  // while a change of the addresses kept out waits
  TimePoint nextFilterAt_{};
  bool filterRefused_ = false;  // the kernel refused the last filter

  mutable std::mutex rootMutex_;
  std::filesystem::path documentRoot_;

  mutable std::mutex connectionsLock_;
  struct LiveConnection {
    std::shared_ptr<HTTPConnection> connection;
    std::string peerAddress;
  };
  std::vector<LiveConnection> connections_;
};

}  // namespace crvn
