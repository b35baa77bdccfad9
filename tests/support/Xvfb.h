#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

// A virtual X server (Xvfb, no TCP) on a free display number, made the
// display of this process ($DISPLAY) while it lives; the previous value comes
// back afterwards. MIT-SHM, XFIXES, RANDR and Composite are present. Its
// depth is 24 bits unless given (16, as some VNC servers run).
class Xvfb {
 public:
  Xvfb(uint32_t width = 1920, uint32_t height = 1080, uint32_t depth = 24);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool running() const { return process_ != nullptr && display_ >= 0; }
  const std::string& error() const { return error_; }
  // ":N"
  std::string displayName() const;

  // Paints the root window in a colour ("#RRGGBB" or an X colour name) with
  // xsetroot; true on success.
  bool setRootColor(const std::string& colour) const;

  // Ends the server (by its pid). Idempotent.
  void stop();

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  int display_ = -1;
  std::string error_;
  std::optional<std::string> previousDisplay_;
};

}  // namespace crvn::test
