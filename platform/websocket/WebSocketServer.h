#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/websocket/WebSocketConnection.h"
#include "platform/websocket/WebSocketServerDelegate.h"

namespace crvn {

class DispatchQueue;

// A websocket listener on one IPv4 address and port (plain ws://, text
// messages). Its sockets work on a serial queue of its own; everything it
// reports goes to the delegate on the delegate queue.
//
// Guards against hostile peers: only peers the acceptPeer check admits (by
// default: addresses of the local network) get past accept; at most
// maxConnections connections live at once and maxConnectionsPerPeer from one
// address, where a connection still in its opening or closing handshake
// makes room for a newcomer and an address that preferredPeers names takes
// the place of another address's connection (ConnectionAdmission); one
// address has at most maxPendingPerPeer opening handshakes under way;
// messages, request headers and the send backlog are capped
// (WebSocketConnection::Limits); a peer that does not finish the opening
// handshake in time is dropped; a peer's next message is read only once the
// delegate has handled the one before; and, with closeOlderTwin, a peer that
// connects again from the same address has its older connection closed.
class WebSocketServer : public std::enable_shared_from_this<WebSocketServer> {
 public:
  struct Options {
    std::string address;  // dotted IPv4 to listen on
    uint16_t port = 0;    // 0: any free port
    size_t maxConnections = 8;
    size_t maxConnectionsPerPeer = 3;
    size_t maxPendingPerPeer = 2;
    bool closeOlderTwin = true;
    // Called on the server's queue with the peer's dotted address; empty:
    // isOnLocalNetwork.
    std::function<bool(const std::string&)> acceptPeer;
    // Called on the server's queue: the addresses that always get a place.
    std::function<std::vector<std::string>()> preferredPeers;
    WebSocketConnection::Limits limits;
  };

  static std::shared_ptr<WebSocketServer> create(Options options,
                                                 std::weak_ptr<WebSocketServerDelegate> delegate,
                                                 std::shared_ptr<DispatchQueue> delegateQueue);
  ~WebSocketServer();
  WebSocketServer(const WebSocketServer&) = delete;
  WebSocketServer& operator=(const WebSocketServer&) = delete;

  // Binds and listens; reports webSocketServerDidStart or webSocketServerDidFail.
  void start();
  // Closes the listener and every connection (with a close handshake);
  // reports webSocketServerDidStop once. A stopped server does not start again.
  void stop();

  const std::string& address() const { return options_.address; }
  // The bound port once started (the asked one, or the one the system chose for 0).
  uint16_t port() const;
  size_t connectionCount() const;

 private:
  struct Core;
  WebSocketServer(Options options, std::weak_ptr<WebSocketServerDelegate> delegate,
                  std::shared_ptr<DispatchQueue> delegateQueue);
  void acceptNext();
  void admit(int fd, const std::string& peer);
  template <class F>
  void report(F&& call);

  const Options options_;
  std::weak_ptr<WebSocketServerDelegate> delegate_;
  std::shared_ptr<DispatchQueue> delegateQueue_;
  std::shared_ptr<Core> core_;
};

}  // namespace crvn
