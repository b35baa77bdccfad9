#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace crvn {

class BitStreamReader;

// Rewrites the audio of a transport stream in place, packet by packet, for
// televisions that take HLS audio only as MPEG-2 AAC without a DTS: audio PES
// headers carrying a PTS and a DTS keep the PTS alone (the DTS bytes become
// stuffing), and every ADTS header of the audio stream gets its ID bit set.
// The audio stream is found through the PAT and the PMT. Nothing else changes.
class TSStreamDecoder {
 public:
  static constexpr uint8_t kStreamTypeH264 = 0x1B;
  static constexpr uint8_t kStreamTypeAAC = 0x0F;
  static constexpr uint16_t kNullPID = 0x1FFF;
  static constexpr uint32_t kMaxPrograms = 10;

  struct Stream {
    uint16_t elementaryPID = 0;
    uint8_t streamType = 0;
  };
  struct Program {
    uint16_t programNumber = 0;
    uint16_t pmtPID = 0;
    std::vector<Stream> streams;  // empty until the program's PMT was read
  };

  TSStreamDecoder() = default;
  virtual ~TSStreamDecoder() = default;

  // One packet of 188 bytes, or 192 when it begins with a four-byte zero
  // timestamp. Answers whether it had the sync byte and a PID the decoder
  // knows (PAT, a PMT, an elementary stream or the null PID).
  bool decodePacket(uint8_t* packet, size_t length);

  const std::vector<Program>* programTable() const { return programs_.get(); }
  uint32_t audioPID() const { return audioPID_; }
  uint32_t packetSize() const { return packetSize_; }

 private:
  void readPAT(BitStreamReader& reader);
  void readPMT(BitStreamReader& reader, Program& program);
  void readPESHeader(BitStreamReader& reader, uint8_t* packet, uint16_t pid);
  void passOverADTS(BitStreamReader& reader, uint8_t* packet);
  Program* programWithPMTPID(uint16_t pid);
  const Stream* streamWithPID(uint16_t pid) const;

  std::array<uint8_t, 7> adtsHeader_{};
  uint32_t headerByteCount_ = 0;
  uint32_t frameBytesLeft_ = 0;
  uint32_t audioPID_ = 0;
  std::unique_ptr<std::vector<Program>> programs_;
  uint32_t packetSize_ = 188;
};

}  // namespace crvn
