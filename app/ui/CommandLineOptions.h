#pragma once

#include <optional>
#include <ostream>

namespace crvn {

// The options the program answers itself, before it starts anything: --help
// and --version print and end the program without touching a running copy,
// the log or the network. Every other argument is left to Qt.
class CommandLineOptions {
 public:
  // The exit status when an option of ours ends the program; none to run on.
  static std::optional<int> handle(int argc, const char* const* argv, std::ostream& out);
};

}  // namespace crvn
