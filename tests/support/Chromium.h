#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/TempHome.h"

namespace crvn::test {

// Headless Debian Chromium driven by chromedriver over plain HTTP on
// 127.0.0.1 (run it in a loopback-only network namespace). Autoplay needs no
// gesture. The browser and chromedriver end with the object.
class HeadlessChromium {
 public:
  HeadlessChromium();
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  // True once a browser session is open; otherwise error() says why.
  bool ok() const { return !session_.empty(); }
  const std::string& error() const { return error_; }

  bool navigate(const std::string& url);
  // Runs the script (a function body; "return ..." gives its value) in the
  // page and returns the value as JSON text, or none on failure.
  std::optional<std::string> execute(const std::string& script);
  // Runs the script every 200 ms until it returns true (JSON "true") or the
  // time is up; false then.
  bool waitUntil(const std::string& script, std::chrono::seconds limit);

 private:
  std::optional<std::string> call(const std::string& method, const std::string& path,
                                  const std::string& body);
  TempDir profile_;
  pid_t driver_ = -1;
  uint16_t port_ = 0;
  std::string session_;
  std::string error_;
};

}  // namespace crvn::test
