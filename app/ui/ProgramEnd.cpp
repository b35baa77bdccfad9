#include "app/ui/ProgramEnd.h"

#include <unistd.h>

#include <cstdio>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/defaults/UserDefaults.h"

#if defined(__SANITIZE_ADDRESS__)
#define CRVN_CHECKS_LEAKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CRVN_CHECKS_LEAKS 1
#endif
#endif
#ifdef CRVN_CHECKS_LEAKS
#include <sanitizer/lsan_interface.h>
#endif

namespace crvn {

void ProgramEnd::now(int status) {
  // A change being written is complete first.
  UserDefaults::standard().synchronize();
  CRVNLogger::instance().waitUntilWritten();
  CRVNLogger::instance().closeLogFile();
  std::fflush(nullptr);
#ifdef CRVN_CHECKS_LEAKS
  __lsan_do_leak_check();
#endif
  _exit(status);
}

}  // namespace crvn
