#pragma once

namespace crvn {

// Starts OpenSSL for the whole process, once, without its exit-time clean-up.
// That clean-up forgets the per-thread state of every thread still running:
// a thread that ends after it (a queue released while the process exits, a
// connection's worker winding down) leaks that state, and one that still uses
// OpenSSL then crashes. Without it, each thread's state is freed when the
// thread ends, whenever that is, and the rest ends with the process.
// Called before anything of ours can use OpenSSL: the first queue, the HTTP
// client's start.
void startOpenSSL();

}  // namespace crvn
