#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace crvn::test {

// The first of `count` consecutive TCP ports that are free on 127.0.0.1 now.
uint16_t freePortRange(size_t count);

// Listening sockets on 127.0.0.1 that keep ports taken while the object lives.
class PortBlocker {
 public:
  PortBlocker(uint16_t first, size_t count);
  ~PortBlocker();
  PortBlocker(const PortBlocker&) = delete;
  PortBlocker& operator=(const PortBlocker&) = delete;
  bool ok() const { return ok_; }

 private:
  std::vector<int> fds_;
  bool ok_ = true;
};

}  // namespace crvn::test
