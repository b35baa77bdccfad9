#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace crvn::test {

// A TCP port at one address that takes connections and never answers: the
// kernel completes them, nothing accepts them. What a TV switched off behind
// a host that keeps its address looks like to a request: it waits for its
// time-out. A test may also take the oldest connection and answer it late,
// at a moment of its own choosing.
class SilentPort {
 public:
  SilentPort(const std::string& address, uint16_t port);
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  bool listening() const { return listening_; }
  uint16_t port() const;  // the port bound, also when 0 was asked

  // Waits up to `wait` for a connection and holds it; false if none came.
  bool takeConnection(std::chrono::milliseconds wait);
  // Writes `reply` to the connection held, whatever became of its other end.
  void answer(std::string_view reply);

 private:
  int fd_;
  int taken_ = -1;
  bool listening_ = false;
};

}  // namespace crvn::test
