// Links: crvn_streaming
// Segment bytes from a remote HLS stream, written in pieces to the transport
// stream handler and read back: no input may crash it, stall it or make it
// write outside a packet.
#include <cstddef>
#include <cstdint>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/CRVNHLSTransportStreamHandler.h"

// A logged line would outlive its input on the logger's queue, and libFuzzer
// runs a full leak check after every input whose allocations are not all freed
// by its end: that check, not the handler, took nearly all the time.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  crvn::CRVNLogger::instance().setMutedForTesting(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  crvn::CRVNHLSTransportStreamHandler handler;
  // The first byte chooses the size of the pieces, as downloads vary.
  const size_t piece = size > 0 ? 1 + data[0] * 7 : 1;
  for (size_t at = 0; at < size; at += piece) {
    handler.writeData(data + at, size - at < piece ? size - at : piece);
    (void)handler.readDataWithLength(192);
  }
  (void)handler.readDataWithLength(static_cast<size_t>(handler.dataAvailable()));
  return 0;
}
