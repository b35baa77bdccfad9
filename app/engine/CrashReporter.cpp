#include "app/engine/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace crvn {

namespace {
// Everything the handler needs is prepared before a crash: it only calls
// async-signal-safe functions (open, write, backtrace_symbols_fd, raise).
char gReportPath[4096];
std::atomic<bool> gHandling{false};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void writeText(int fd, const char* text) { (void)!write(fd, text, strlen(text)); }

void onFatalSignal(int signal) {
  if (!gHandling.exchange(true) && gReportPath[0]) {
    int fd = open(gReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char line[64];
      // snprintf is not on the safe list; format the number by hand.
      char digits[12];
      int n = 0, value = signal;
      do digits[n++] = char('0' + value % 10); while ((value /= 10) > 0 && n < 11);
      int at = 0;
      for (const char* p = "CorvaneTV crashed with signal "; *p;) line[at++] = *p++;
      while (n > 0) line[at++] = digits[--n];
      line[at++] = '\n';
      line[at] = '\0';
      writeText(fd, line);
      void* frames[64];
      int count = backtrace(frames, 64);
      backtrace_symbols_fd(frames, count, fd);
      close(fd);
    }
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}
}  // namespace

void CrashReporter::start(const std::filesystem::path& folder) {
  std::snprintf(gReportPath, sizeof gReportPath, "%s", (folder / "crash-report.txt").c_str());
  void* warmUp[1];
  backtrace(warmUp, 1);  // loads the unwinder now, not inside the handler
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

std::filesystem::path CrashReporter::reportPath() { return gReportPath; }

}  // namespace crvn
