// Preloaded into the program by a test: the process's exit is held 2.5 s
// once the destructors of the program's static objects have run (this
// library's handler, registered before them, runs after them), while the
// program's other threads go on. What they reach then is seen by the
// sanitizers. A program that ends without running its exit handlers is not
// held. The programs it starts are not held either.
#include <stdlib.h>
#include <time.h>

static void holdTheExit(void) {
  const struct timespec hold = {2, 500000000};
  nanosleep(&hold, NULL);
}

__attribute__((constructor)) static void registerTheHold(void) {
  atexit(holdTheExit);
  unsetenv("LD_PRELOAD");
}
