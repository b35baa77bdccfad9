#include "app/ui/CommandLineOptions.h"

#include <string_view>

#include "corvanetvsdk/CRVNCommon/CRVNVersionInfo.h"

namespace crvn {

namespace {

constexpr std::string_view kUsage =
    "Usage: corvanetv [OPTION] [Qt options]\n"
    "Mirrors a display or a window, with the system sound, to a television on the\n"
    "local network, and plays a chosen media file there. The program lives in the\n"
    "system tray; launching it again shows the running program's window.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Logs are written to $XDG_STATE_HOME/CorvaneTV (~/.local/state/CorvaneTV).\n";

}  // namespace

std::optional<int> CommandLineOptions::handle(int argc, const char* const* argv, std::ostream& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;
    if (argument == "-h" || argument == "--help") {
      out << kUsage;
      return 0;
    }
    if (argument == "--version") {
      out << "CorvaneTV " << CRVNVersionInfo::revision().value_or("0") << '\n';
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace crvn
