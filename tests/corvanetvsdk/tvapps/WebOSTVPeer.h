#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/values/Value.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

// The webOS television stand-in of tests/peers/webos (Node, npm ws) as a
// child process, with a certificate made for it: events are read from its
// standard output, commands written to its standard input.
class WebOSTVPeer {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    uint16_t port = 3001;
    std::string pin = "1234";
    double osVersion = 4.0;
    std::vector<std::string> apps{};
    // An existing certificate and key, or empty: a new pair is made.
    std::string cert{}, key{};
  };

  explicit WebOSTVPeer(Options options);
  ~WebOSTVPeer();
  WebOSTVPeer(const WebOSTVPeer&) = delete;
  WebOSTVPeer& operator=(const WebOSTVPeer&) = delete;

  static std::string unavailableReason();
  // Makes a self-signed certificate and key in the folder; false on failure.
  static bool makeCertificate(const std::string& cert, const std::string& key);
  bool ready() const { return ready_; }
  void command(const Value& command);
  std::optional<Value> waitFor(const std::function<bool(const Value&)>& match,
                               Duration timeout = std::chrono::seconds(10));
  size_t eventCount(const std::string& event) const;

 private:
  void readLoop();

  TempDir dir_;
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool ready_ = false;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Value> events_;
};

}  // namespace crvn::test
