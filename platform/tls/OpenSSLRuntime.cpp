#include "platform/tls/OpenSSLRuntime.h"

#include <openssl/crypto.h>

namespace crvn {

void startOpenSSL() {
  // Only the first start in the process decides whether the clean-up is
  // registered; later starts (libcurl's, libssl's own) keep that choice.
  static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1;
  (void)started;
}

}  // namespace crvn
