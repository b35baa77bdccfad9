#pragma once

#include <fstream>
#include <string>

namespace crvn::test {

// The option memory of the sockets of this network namespace, set for a
// while; where it is not this namespace's own, nothing is set.
class SocketOptionMemory {
 public:
  static constexpr const char* kPath = "/proc/sys/net/core/optmem_max";
  explicit SocketOptionMemory(const std::string& bytes) {
    std::ifstream in(kPath);
    std::getline(in, before_);
    if (!before_.empty()) set_ = write(bytes);
  }
  ~SocketOptionMemory() {
    if (set_) write(before_);
  }
  bool set() const { return set_; }
  bool restore() { return write(before_); }

 private:
  static bool write(const std::string& bytes) {
    std::ofstream out(kPath);
    out << bytes << "\n";
    out.flush();
    return bool(out);
  }
  std::string before_;
  bool set_ = false;
};

}  // namespace crvn::test
