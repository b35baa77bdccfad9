// Links: crvn_streaming
// Any bytes handed to the HLS playlist parser, as a remote server may send
// them: parsing never crashes, and every look-up of the result stays in bounds.
#include <cstddef>
#include <cstdint>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/CRVNHLSPlaylist.h"

// A logged line would outlive its input on the logger's queue, and libFuzzer
// then runs a full leak check after every input: mute the log.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  crvn::CRVNLogger::instance().setMutedForTesting(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  crvn::CRVNHLSPlaylist playlist(std::string("http://127.0.0.1:8080/live/index.m3u8"),
                                 crvn::Data(data, data + size));
  const int64_t first = playlist.mediaSequence();
  for (int64_t step : {int64_t(-1), int64_t(0), int64_t(1), int64_t(playlist.items().size())}) {
    int64_t n = 0;
    if (!__builtin_add_overflow(first, step, &n)) (void)playlist.mediaSegmentURLWithSequenceNumber(n);
  }
  (void)playlist.isStreamPlaylist();
  (void)playlist.description();
  return 0;
}
