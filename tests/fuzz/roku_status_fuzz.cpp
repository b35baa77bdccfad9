// Links: crvn_dlna
// Bytes from a Roku player: the command channel's status stream, cut where
// the input says, and the "query/apps" answer. Neither may crash the
// reader, and no buffered line may outgrow the cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvanetvsdk/CRVNDLNA/RokuDevice.h"
#include "corvanetvsdk/CRVNDLNA/RokuStatusLineReader.h"
#include "corvanetvsdk/CRVNDLNA/RokuStatusMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  crvn::RokuStatusLineReader reader;
  // The first byte chooses the size of the network's pieces.
  const size_t piece = size ? 1 + data[0] % 64 : 1;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    for (const std::string& line : reader.append(bytes.substr(at, piece))) {
      if (line.size() > crvn::RokuStatusLineReader::kMaxLineLength) std::abort();
      (void)crvn::RokuStatusMessage::parse(line);
    }
    if (reader.bufferedBytes() > crvn::RokuStatusLineReader::kMaxLineLength) std::abort();
  }
  std::string appID;
  (void)crvn::RokuDevice::appIDFoundInData(bytes, "731402", appID);
  return 0;
}
