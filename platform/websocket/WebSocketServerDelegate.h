#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace crvn {

class WebSocketConnection;
class WebSocketServer;

// What a websocket server reports to its owner. Every call arrives on the
// delegate queue given to the server, in the order the events happened.
class WebSocketServerDelegate {
 public:
  virtual ~WebSocketServerDelegate() = default;

  // The listener is bound and accepts connections.
  virtual void webSocketServerDidStart(const std::shared_ptr<WebSocketServer>& /*server*/) {}
  // The listener could not be bound (the address or port is taken or gone).
  virtual void webSocketServerDidFail(const std::shared_ptr<WebSocketServer>& /*server*/,
                                      const std::string& /*error*/) {}
  // A peer was turned away before the handshake (not admitted, or too many connections).
  virtual void webSocketServerDidRefuse(const std::shared_ptr<WebSocketServer>& /*server*/,
                                        const std::string& /*peerAddress*/, const std::string& /*why*/) {}
  // stop() has closed the listener and every connection.
  virtual void webSocketServerDidStop(const std::shared_ptr<WebSocketServer>& /*server*/) {}

  // A peer finished the opening handshake; `request` is its request line
  // and peer address, for the log.
  virtual void webSocketDidOpen(const std::shared_ptr<WebSocketServer>& /*server*/,
                                const std::shared_ptr<WebSocketConnection>& /*connection*/,
                                const std::string& /*request*/) {}
  // One whole text message. Binary messages are not reported.
  virtual void webSocketDidReceiveText(const std::shared_ptr<WebSocketServer>& /*server*/,
                                       const std::shared_ptr<WebSocketConnection>& /*connection*/,
                                       const std::string& /*text*/) {}
  // An open connection ended by an error (reset, oversized message, protocol error).
  virtual void webSocketDidFail(const std::shared_ptr<WebSocketServer>& /*server*/,
                                const std::shared_ptr<WebSocketConnection>& /*connection*/,
                                const std::string& /*error*/) {}
  // An open connection ended by a close handshake, or was closed by us.
  virtual void webSocketDidClose(const std::shared_ptr<WebSocketServer>& /*server*/,
                                 const std::shared_ptr<WebSocketConnection>& /*connection*/, int /*code*/,
                                 const std::string& /*reason*/, bool /*wasClean*/) {}
};

}  // namespace crvn
