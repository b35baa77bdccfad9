#include "corvanetvsdk/streaming/TSStreamDecoder.h"

#include "corvanetvsdk/streaming/BitStreamReader.h"

namespace crvn {

namespace {
constexpr size_t kPacketLength = 188;
constexpr uint8_t kSyncByte = 0x47;
}  // namespace

bool TSStreamDecoder::decodePacket(uint8_t* packet, size_t length) {
  if (length < kPacketLength) return false;
  // A timestamped packet is read past its prefix, so that the whole of the
  // 188 transport bytes is examined.
  if (length >= kPacketLength + 4 && packet[0] == 0 && packet[1] == 0 && packet[2] == 0 && packet[3] == 0) {
    packetSize_ = 192;
    packet += 4;
  }
  BitStreamReader reader(packet, kPacketLength, true);
  const uint32_t header = reader.readUInt32();
  if ((header >> 24) != kSyncByte) return false;
  const bool payloadStart = (header >> 22) & 1;
  const auto pid = static_cast<uint16_t>((header >> 8) & 0x1FFF);
  const uint32_t adaptationFieldControl = (header >> 4) & 3;

  if (adaptationFieldControl == 2 || adaptationFieldControl == 0) {
    // No payload: nothing to read or change.
    return pid == 0 || pid == kNullPID || programWithPMTPID(pid) || streamWithPID(pid);
  }
  if (adaptationFieldControl == 3) {
    bool failed = false;
    const uint8_t adaptationLength = reader.readUInt8(&failed);
    if (failed) return false;
    reader.skip(adaptationLength);
  }

  if (pid == 0) {
    if (!programs_ && payloadStart) readPAT(reader);
    return true;
  }
  if (pid == kNullPID) return true;

  if (Program* program = programWithPMTPID(pid); program && program->streams.empty()) {
    if (payloadStart) readPMT(reader, *program);
    return true;
  }
  if (!streamWithPID(pid)) return programWithPMTPID(pid) != nullptr;
  if (payloadStart) readPESHeader(reader, packet, pid);
  if (pid == audioPID_) passOverADTS(reader, packet);
  return true;
}

void TSStreamDecoder::readPAT(BitStreamReader& reader) {
  bool failed = false;
  reader.readUInt8(&failed);  // pointer field: the table starts right after it
  reader.readUInt8(&failed);  // table id
  const uint32_t sectionLength = reader.readUInt16(&failed) & 0x0FFF;
  if (failed || sectionLength < 9) return;
  reader.skip(5);  // transport stream id, version, section numbers
  const uint32_t count = (sectionLength - 9) / 4;
  if (count == 0 || count > kMaxPrograms) return;
  auto programs = std::make_unique<std::vector<Program>>();
  for (uint32_t i = 0; i < count; ++i) {
    Program program;
    program.programNumber = reader.readUInt16(&failed);
    if (failed) return;
    program.pmtPID = reader.readUInt16(&failed) & 0x1FFF;
    if (failed) return;
    programs->push_back(std::move(program));
  }
  programs_ = std::move(programs);
}

void TSStreamDecoder::readPMT(BitStreamReader& reader, Program& program) {
  bool failed = false;
  reader.readUInt8(&failed);  // pointer field
  reader.readUInt8(&failed);  // table id
  const uint32_t sectionLength = reader.readUInt16(&failed) & 0x0FFF;
  const size_t sectionStart = reader.position();
  reader.skip(5);              // program number, version, section numbers
  reader.readUInt16(&failed);  // PCR PID
  const uint32_t programInfoLength = reader.readUInt16(&failed) & 0x0FFF;
  if (failed) return;
  reader.skip(programInfoLength);
  std::vector<Stream> streams;
  while (reader.position() + 4 < sectionStart + sectionLength && !reader.atEnd()) {
    Stream stream;
    stream.streamType = reader.readUInt8(&failed);
    if (failed) break;
    stream.elementaryPID = reader.readUInt16(&failed) & 0x1FFF;
    if (failed) break;
    const uint32_t esInfoLength = reader.readUInt16(&failed) & 0x0FFF;
    if (failed) break;
    reader.skip(esInfoLength);
    streams.push_back(stream);
  }
  program.streams = std::move(streams);
}

void TSStreamDecoder::readPESHeader(BitStreamReader& reader, uint8_t* packet, uint16_t pid) {
  bool failed = false;
  const uint32_t startCode = reader.readUInt32(&failed);
  if (failed || (startCode >> 8) != 0x000001) return;
  const uint32_t streamID = startCode & 0xFF;
  const bool audio = streamID >= 0xC0 && streamID <= 0xDF;
  reader.readUInt16(&failed);  // PES packet length
  reader.readUInt8(&failed);   // first flags byte
  const size_t flagsPosition = reader.position();
  const uint8_t flags = reader.readUInt8(&failed);
  const uint8_t headerDataLength = reader.readUInt8(&failed);
  if (failed || !audio) return;
  if ((flags & 0xC0) == 0xC0 && flagsPosition + 11 < kPacketLength) {
    packet[flagsPosition] = static_cast<uint8_t>(0x80 | (flags & 0x0F));
    packet[flagsPosition + 2] &= static_cast<uint8_t>(~0x10);
    for (size_t i = 7; i <= 11; ++i) packet[flagsPosition + i] = 0xFF;
  }
  reader.skip(headerDataLength);
  headerByteCount_ = 0;
  frameBytesLeft_ = 0;
  audioPID_ = pid;
}

void TSStreamDecoder::passOverADTS(BitStreamReader& reader, uint8_t* packet) {
  for (;;) {
    const size_t left = reader.bytesLeft();
    if (frameBytesLeft_ >= left) {
      frameBytesLeft_ -= static_cast<uint32_t>(left);
      return;
    }
    reader.skip(frameBytesLeft_);
    frameBytesLeft_ = 0;
    while (!reader.atEnd() && headerByteCount_ < 7) {
      const size_t position = reader.position();
      uint8_t byte = packet[position];
      reader.skip(1);
      // The twelve-bit sync word 0xFFF must open a header; until it does,
      // bytes are passed over (a damaged frame length loses the frame only).
      if (headerByteCount_ == 0 && byte != 0xFF) continue;
      if (headerByteCount_ == 1) {
        if ((byte & 0xF0) != 0xF0) {
          headerByteCount_ = byte == 0xFF ? 1 : 0;
          continue;
        }
        byte |= 0x08;  // ID bit: MPEG-2
        packet[position] = byte;
      }
      adtsHeader_[headerByteCount_++] = byte;
    }
    if (headerByteCount_ < 7) return;  // the header goes on in the next audio packet
    headerByteCount_ = 0;
    const uint32_t frameLength = ((adtsHeader_[3] & 0x03u) << 11) |
                                 (static_cast<uint32_t>(adtsHeader_[4]) << 3) | (adtsHeader_[5] >> 5);
    // A length shorter than its own header is damage: look for the next header.
    frameBytesLeft_ = frameLength >= 7 ? frameLength - 7 : 0;
  }
}

TSStreamDecoder::Program* TSStreamDecoder::programWithPMTPID(uint16_t pid) {
  if (!programs_) return nullptr;
  for (auto& program : *programs_) {
    if (program.pmtPID == pid) return &program;
  }
  return nullptr;
}

const TSStreamDecoder::Stream* TSStreamDecoder::streamWithPID(uint16_t pid) const {
  if (!programs_) return nullptr;
  for (const auto& program : *programs_) {
    for (const auto& stream : program.streams) {
      if (stream.elementaryPID == pid) return &stream;
    }
  }
  return nullptr;
}

}  // namespace crvn
