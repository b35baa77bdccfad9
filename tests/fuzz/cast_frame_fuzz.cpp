// Links: crvn_dlna
// libFuzzer target: the Cast frame reader, the CastMessage decoder and the
// JSON message parsers of the heartbeat, receiver and media channels, fed
// with what a receiver could send. The first byte picks the chunk size with
// which the input reaches the frame reader.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastFrame.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDefaultMediaReceiverController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCFrameReader.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCHeartbeatChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  ++data;
  --size;

  auto heartbeat = crvn::OCHeartbeatChannel::init();
  auto receiver = crvn::OCDefaultMediaReceiverController::init();
  receiver->setChromecastAppID("5C3F1A7E");
  auto media = receiver->mediaChannel();

  crvn::OCFrameReader reader;
  auto onBody = [&](const uint8_t* body, size_t length) {
    auto message = crvn::OCCastFrame::decode(body, length);
    if (!message) return;
    // Every payload goes to every parser, whatever namespace it names.
    heartbeat->didReceiveTextMessage(message->payloadUtf8);
    receiver->didReceiveTextMessage(message->payloadUtf8);
    media->didReceiveTextMessage(message->payloadUtf8);
  };
  for (size_t offset = 0; offset < size; offset += chunk) {
    const size_t length = size - offset < chunk ? size - offset : chunk;
    reader.append(data + offset, length, onBody);
  }
  // The raw input also reaches the parsers as one JSON text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  receiver->didReceiveTextMessage(text);
  media->didReceiveTextMessage(text);
  return 0;
}
