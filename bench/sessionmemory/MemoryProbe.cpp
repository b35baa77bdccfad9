// Preloaded into the measured program by bench_session_memory: a thread
// waits on the FIFO named by $CRVN_MEMORY_PROBE and, for each line read,
// writes the allocator's figures to that path plus ".out": mallinfo2's, then
// malloc_info's XML (one entry per arena). The line "trim" runs
// malloc_trim(0) first, so that what the arenas keep free but unreturned can
// be told from what is in use. The variables are removed from the
// environment at once, so that no child process of the program loads the
// probe too.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

std::string& probePath() {
  static std::string path;
  return path;
}

void report(bool trim) {
  if (trim) malloc_trim(0);
  const std::string out = probePath() + ".out";
  const std::string partial = out + ".partial";
  FILE* file = fopen(partial.c_str(), "w");
  if (!file) return;
  const struct mallinfo2 info = mallinfo2();
  fprintf(file, "arena %zu\nhblkhd %zu\nuordblks %zu\nfordblks %zu\nkeepcost %zu\n", info.arena, info.hblkhd,
          info.uordblks, info.fordblks, info.keepcost);
  malloc_info(0, file);
  fclose(file);
  rename(partial.c_str(), out.c_str());
}

void* serve(void*) {
  for (;;) {
    const int fd = open(probePath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    char request[64];
    const ssize_t n = read(fd, request, sizeof request - 1);
    close(fd);
    if (n > 0) report(strncmp(request, "trim", 4) == 0);
  }
}

__attribute__((constructor)) void startMemoryProbe() {
  const char* path = getenv("CRVN_MEMORY_PROBE");
  if (!path) return;
  probePath() = path;
  unsetenv("CRVN_MEMORY_PROBE");
  unsetenv("LD_PRELOAD");
  pthread_t thread;
  if (pthread_create(&thread, nullptr, serve, nullptr) == 0) pthread_detach(thread);
}

}  // namespace
