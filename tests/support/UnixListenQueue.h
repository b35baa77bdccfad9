#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace crvn::test {

// The queue of connections that wait on a listening local socket until its
// server takes them, as the kernel tells it (`ss -xl`), and connections that
// fill it, as other programs waiting on a server that takes none do.
class UnixListenQueue {
 public:
  explicit UnixListenQueue(std::string path) : path_(std::move(path)) {}
  // Closes the connections it made.
  ~UnixListenQueue();
  UnixListenQueue(const UnixListenQueue&) = delete;
  UnixListenQueue& operator=(const UnixListenQueue&) = delete;

  // Connections waiting now; none when no socket listens there.
  std::optional<int> length() const;
  // Waits until no socket listens there (a killed server's is gone); false
  // when one still does after `limit`.
  bool waitUntilNoneListens(std::chrono::seconds limit = std::chrono::seconds(20)) const;
  // Connects until the queue refuses, full (at most 64 tries); the number
  // of connections made.
  int fill();

 private:
  std::string path_;
  std::vector<int> connections_;
};

}  // namespace crvn::test
