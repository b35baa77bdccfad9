// Links: crvn_streaming
// A master or media playlist from a remote server, filtered for a television:
// no text may crash the filter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "corvanetvsdk/streaming/CRVVNHLSManifestFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  crvn::CRVVNHLSManifestFilter filter(std::string(reinterpret_cast<const char*>(data), size));
  (void)filter.stringValue();
  return 0;
}
