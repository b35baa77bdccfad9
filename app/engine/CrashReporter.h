#pragma once

#include <filesystem>

namespace crvn {

// Writes a report of a fatal signal (signal number and the crashing thread's
// call stack) to "crash-report.txt" beside the logs, then lets the process
// die as it would have. Nothing is sent anywhere.
class CrashReporter {
 public:
  static void start(const std::filesystem::path& folder);
  static std::filesystem::path reportPath();
};

}  // namespace crvn
