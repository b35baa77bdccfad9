#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"

namespace crvn::test {

// Python's http.server serving one folder, for tests that need a plain web
// server; it is stopped by its pid when the object goes.
class FileServer {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    uint16_t port = 0;           // 0: a free one
    std::string netns{};         // run inside this network namespace
    std::string outputFile{};    // its request log; empty: /dev/null
  };

  // Returns once the server answers HTTP on its address, or none when it
  // does not within 20 s (its port taken, python missing, a slow machine).
  static std::unique_ptr<FileServer> start(const std::filesystem::path& folder, const Options& options);

  uint16_t port() const { return port_; }
  pid_t pid() const { return process_->pid(); }
  // "http://<address>:<port>"
  std::string baseURL() const;
  void stop() { process_->stop(); }

 private:
  FileServer(std::unique_ptr<ChildProcess> process, std::string address, uint16_t port)
      : process_(std::move(process)), address_(std::move(address)), port_(port) {}
  std::unique_ptr<ChildProcess> process_;
  std::string address_;
  uint16_t port_;
};

}  // namespace crvn::test
