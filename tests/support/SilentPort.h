#pragma once

#include <cstdint>
#include <string>

namespace crvn::test {

// A TCP port at one address that takes connections and never answers: the
// kernel completes them, nothing accepts them. What a TV switched off behind
// a host that keeps its address looks like to a request: it waits for its
// time-out.
class SilentPort {
 public:
  SilentPort(const std::string& address, uint16_t port);
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  bool listening() const { return listening_; }

 private:
  int fd_;
  bool listening_ = false;
};

}  // namespace crvn::test
