#pragma once

namespace crvn {

// The last step of the program, once what it ran is stopped and its
// application has been told it terminates (the quit, the end of the X
// session). The process ends at once, without running the destructors of
// static objects or of main's: threads of the program (pooled HTTP
// requests, probes, heartbeats, timers, queues) may still run, and would
// reach those objects during their teardown.
class ProgramEnd {
 public:
  // The settings and the log are written, the log is closed, and the
  // process ends with that status. Under LeakSanitizer its check of the
  // process runs first, as it would at a normal exit.
  [[noreturn]] static void now(int status);
};

}  // namespace crvn
