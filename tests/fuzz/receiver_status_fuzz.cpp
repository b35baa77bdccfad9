// Links: crvn_tvapps
// Any text a receiver application sends on its websocket: the status-message
// reader and the readers of its "message" keys must never crash on it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corvanetvsdk/tvapps/ReceiverPlaybackState.h"
#include "corvanetvsdk/tvapps/ReceiverStatusMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using crvn::ReceiverStatusMessage;
  const auto parsed =
      ReceiverStatusMessage::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed.message) {
    const auto& message = *parsed.message;
    if (auto status = ReceiverStatusMessage::status(message))
      (void)crvn::receiverPlaybackStateFromStatus(*status);
    (void)ReceiverStatusMessage::msg(message);
    (void)ReceiverStatusMessage::sessionId(message);
    (void)ReceiverStatusMessage::position(message);
    (void)ReceiverStatusMessage::buffer(message);
    (void)ReceiverStatusMessage::duration(message);
    (void)ReceiverStatusMessage::tier(message);
    (void)ReceiverStatusMessage::rotation(message);
    (void)ReceiverStatusMessage::originalResolution(message);
    (void)ReceiverStatusMessage::isCMAF(message);
  }
  return 0;
}
