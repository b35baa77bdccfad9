#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace crvn::test {

// A plain websocket client for tests (Boost.Beast, blocking calls, each
// bounded by a receive time-out), able to connect from a chosen local address.
class WebSocketTestClient {
 public:
  WebSocketTestClient();
  ~WebSocketTestClient();
  WebSocketTestClient(const WebSocketTestClient&) = delete;
  WebSocketTestClient& operator=(const WebSocketTestClient&) = delete;

  // TCP connect from `from` (empty: any address) and, with `handshake`, the
  // opening handshake. False with the reason on failure.
  bool connect(const std::string& from, const std::string& to, uint16_t port, bool handshake = true,
               std::string* error = nullptr);
  bool sendText(const std::string& text);
  // The next text message; none when the connection ended or nothing came in time.
  std::optional<std::string> readText(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Reads until the server ends the connection (true) or the time runs out.
  bool waitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The close code the server sent, when it sent one.
  std::optional<int> closeCode() const { return closeCode_; }
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::optional<int> closeCode_;
};

}  // namespace crvn::test
