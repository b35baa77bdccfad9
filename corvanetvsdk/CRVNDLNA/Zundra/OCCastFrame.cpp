#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastFrame.h"

#include "CRVNDLNA/Zundra/cast_channel.pb.h"

namespace crvn {

using extensions::api::cast_channel::CastMessage;

std::string OCCastFrame::encode(const std::string& text, const std::string& ns, const std::string& sourceId,
                                const std::string& destinationId) {
  CastMessage message;
  message.set_protocol_version(CastMessage::CASTV2_1_0);
  message.set_source_id(sourceId);
  message.set_destination_id(destinationId);
  message.set_namespace_(ns);
  message.set_payload_type(CastMessage::STRING);
  message.set_payload_utf8(text);
  std::string body = message.SerializeAsString();
  const auto length = static_cast<uint32_t>(body.size());
  std::string frame;
  frame.reserve(4 + body.size());
  frame.push_back(static_cast<char>((length >> 24) & 0xFF));
  frame.push_back(static_cast<char>((length >> 16) & 0xFF));
  frame.push_back(static_cast<char>((length >> 8) & 0xFF));
  frame.push_back(static_cast<char>(length & 0xFF));
  frame += body;
  return frame;
}

std::optional<OCCastFrame::Message> OCCastFrame::decode(const uint8_t* bytes, size_t size) {
  CastMessage message;
  // Partial: a message that lacks a required field (an unknown protocol
  // version leaves it unset) still delivers the fields it has.
  if (!message.ParsePartialFromArray(bytes, static_cast<int>(size))) return std::nullopt;
  return Message{message.namespace_(), message.payload_utf8()};
}

}  // namespace crvn
