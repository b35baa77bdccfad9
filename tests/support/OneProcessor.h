#pragma once

#include <sched.h>

namespace crvn::test {

// Keeps the calling thread on the processor it runs on while it lives. The
// kernel handles the loopback packets a thread sends on its processor in the
// order sent: once a later connection from this thread is made, the
// handshake packets of its earlier attempts have all been handled.
class OneProcessor {
 public:
  OneProcessor() {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() { sched_setaffinity(0, sizeof before_, &before_); }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t before_{};
};

}  // namespace crvn::test
