// Links: crvn_streaming
// libFuzzer target: the HLS wrapper's playlist rewrite and the decoding of a
// wrapper URL, fed with a remote playlist (or a request target) a peer could
// send. The rewrite takes UTF-8 text only (the fetch answers 502 for other
// playlists), and playlists naming the no-proxy marker are skipped: their URLs
// would be probed over the network.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNStringAdditions.h"
#include "corvanetvsdk/streaming/HLSm3u8Proxy.h"

// A logged line would outlive its input on the logger's queue, and libFuzzer
// then runs a full leak check after every input: mute the log.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  crvn::CRVNLogger::instance().setMutedForTesting(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)crvn::HLSm3u8Proxy::decodeTORemoteURL(text);
  if (!crvn::isValidUTF8(text) || crvn::HLSm3u8Proxy::needsCORSProbe(text)) return 0;
  const std::string rewritten =
      crvn::HLSm3u8Proxy::rewritePlaylist(text, "http://media.example/live/index.m3u8", "http://127.0.0.1:8080");
  if (!rewritten.empty() && rewritten.back() != '\n') std::abort();  // every line ends with a line feed
  return 0;
}
