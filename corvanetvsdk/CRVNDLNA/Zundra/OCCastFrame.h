#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace crvn {

// One Cast v2 frame: a 4-byte big-endian length and a serialised CastMessage.
class OCCastFrame {
 public:
  // The largest message the receiving side keeps (a 4096-byte buffer less the header).
  static constexpr uint32_t kMaxMessageLength = 4092;

  struct Message {
    std::string namespace_;
    std::string payloadUtf8;
  };

  // The frame of a text message: protocol version 0, the two ids, the
  // namespace, payload type 0 and the text in payload_utf8.
  static std::string encode(const std::string& text, const std::string& ns, const std::string& sourceId,
                            const std::string& destinationId);
  // Decodes a message body; none when its bytes are malformed. Fields that
  // the schema does not define, and enum values outside their set, are skipped.
  static std::optional<Message> decode(const uint8_t* bytes, size_t size);
};

}  // namespace crvn
