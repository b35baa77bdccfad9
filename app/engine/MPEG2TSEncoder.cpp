#include "app/engine/MPEG2TSEncoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

constexpr uint8_t kSyncByte = 0x47;
constexpr uint8_t kVideoStreamID = 0xE0;
constexpr uint8_t kAudioStreamID = 0xC0;
constexpr size_t kPESHeaderLength = 14;  // start code, stream id, length, flags, header length, PTS

std::array<uint32_t, 256> makeCRCTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[i] = crc;
  }
  return table;
}

// The sections without their CRC.
constexpr uint8_t kSDTSection[] = {0x42, 0xF0, 0x28, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xFF, 0x01,
                                   0xFF, 0x00, 0x01, 0xFC, 0x80, 0x17, 0x48, 0x15, 0x01, 0x09,
                                   'C',  'o',  'r',  'v',  'a',  'n',  'e',  'T',  'V',  0x09,
                                   'S',  'e',  'r',  'v',  'i',  'c',  'e',  '0',  '1'};
constexpr uint8_t kPATSection[] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00};
constexpr uint8_t kPMTSectionWithAudio[] = {0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0,
                                            0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00, 0x0F, 0xE1, 0x01, 0xF0, 0x00};
constexpr size_t kPMTSectionWithoutAudioLength = 17;  // the same bytes without the audio entry

}  // namespace

MPEG2TSEncoder::MPEG2TSEncoder(bool enableAudio) : enableAudio_(enableAudio) {}

MPEG2TSEncoder::~MPEG2TSEncoder() {
  terminate();
  deliveryRequested_ = true;
  clearMPEG2TSOutput();
}

void MPEG2TSEncoder::pushVideoFrame(std::vector<uint8_t> data, uint64_t captureTime, uint64_t pts,
                                    bool isNewHLSSegment) {
  frameManager_.pushVideoFrame(std::move(data), captureTime, pts, isNewHLSSegment);
  notifyActivity();
}

void MPEG2TSEncoder::pushAudioDataChunk(std::vector<uint8_t> frame, uint64_t captureTime, uint64_t pts,
                                        const AudioFormatDescription&) {
  frameManager_.pushAudioDataChunk(std::move(frame), captureTime, pts);
  notifyActivity();
}

void MPEG2TSEncoder::setStartPlaybackTime(uint64_t time) {
  startPlaybackTime_ = time;
  notifyActivity();
}

void MPEG2TSEncoder::terminate() {
  terminate_ = true;
  frameManager_.terminate();
  notifyActivity();
}

void MPEG2TSEncoder::notifyActivity() {
  {
    std::lock_guard lock(activityMutex_);
    ++activityCount_;
  }
  activity_.notify_all();
}

void MPEG2TSEncoder::waitForActivity(Duration maxWait) {
  std::unique_lock lock(activityMutex_);
  const uint64_t seen = activityCount_;
  activity_.wait_for(lock, maxWait, [&] { return activityCount_ != seen || terminate_; });
}

void MPEG2TSEncoder::clearMPEG2TSOutput() {
  std::lock_guard lock(mutex_);
  outputBuffers_.clear();
  writeOffset_ = 0;
  totalQueuedBytes_ = 0;
  earliestQueuedCaptureTime_ = 0;
}

bool MPEG2TSEncoder::requestDelivery(uint64_t minRequiredBytes) {
  if (minRequiredBytes > MAX_TS_OUTPUT_BUFFER_BYTES) {
    CRVNLog(this, format("ERROR: A delivery of %llu bytes is more than one output buffer holds; refused",
                         static_cast<unsigned long long>(minRequiredBytes)));
    return false;
  }
  if (terminate_) return false;
  std::lock_guard lock(mutex_);
  if (outputBuffers_.empty() || outputBuffers_.front().length < minRequiredBytes) return false;
  deliveryRequested_ = true;
  return true;
}

std::optional<MPEG2TSEncoder::OutputData> MPEG2TSEncoder::deliverAvailableMPEG2TSData() {
  std::lock_guard lock(mutex_);
  std::optional<OutputData> answer;
  if (!outputBuffers_.empty() && outputBuffers_.front().length != 0) {
    TSOutputBuffer buffer = std::move(outputBuffers_.front());
    outputBuffers_.pop_front();
    if (outputBuffers_.empty()) writeOffset_ = 0;
    buffer.data.resize(buffer.length);
    answer = OutputData{std::move(buffer.data), buffer.earliestCaptureTime, buffer.latestVideoCaptureTime};
    droppingOutput_ = false;
  }
  updateMPEG2TSOutputTotals();
  deliveryRequested_ = false;
  return answer;
}

void MPEG2TSEncoder::deliverMPEG2TSPackets() {
  if (deliveryRequested_ || terminate_ || startPlaybackTime_ == 0) return;
  bool expected = false;
  if (!busy_.compare_exchange_strong(expected, true)) return;
  bool wrote = false;
  {
    std::lock_guard lock(mutex_);
    while (!deliveryRequested_ && !terminate_) {
      if (!deliverMPEG2TSPacket(false)) break;
      ++packetCount_;
      wrote = true;
    }
    updateMPEG2TSOutputTotals();
  }
  busy_ = false;
  if (wrote) notifyActivity();
}

uint8_t* MPEG2TSEncoder::preparePacketSlot() {
  if (outputBuffers_.empty() || writeOffset_ + kPacketSize > MAX_TS_OUTPUT_BUFFER_BYTES) {
    if (outputBuffers_.size() >= kMaxQueuedOutputBuffers) {
      // Nobody reads: the oldest whole buffers go, so memory stays bounded.
      size_t droppedBytes = 0;
      while (outputBuffers_.size() >= kMaxQueuedOutputBuffers) {
        droppedBytes += outputBuffers_.front().length;
        outputBuffers_.pop_front();
      }
      if (!droppingOutput_)
        CRVNLog(this, format("WARNING: Nobody reads the transport stream: dropping the oldest %zu bytes "
                             "(and more until a reader takes data)",
                             droppedBytes));
      droppingOutput_ = true;
    }
    updateMPEG2TSOutputTotals();
    TSOutputBuffer buffer;
    buffer.data.resize(MAX_TS_OUTPUT_BUFFER_BYTES);
    outputBuffers_.push_back(std::move(buffer));
    writeOffset_ = 0;
  }
  return outputBuffers_.back().data.data() + writeOffset_;
}

bool MPEG2TSEncoder::deliverMPEG2TSPacket(bool priming) {
  uint8_t* packet = preparePacketSlot();
  const uint64_t n = packetCount_;
  uint64_t captureTime = 0;
  bool isVideo = false;
  if (n % 500 == 0) {
    writeSDTPacket(packet);
  } else if (n % 100 == 1) {
    writePATPacket(packet);
  } else if (n % 100 == 2) {
    writePMTPacket(packet);
  } else {
    bool wrote = false;
    const uint64_t videoBefore = videoPacketCount_;
    captureTime = deliverMediaPacket(packet, priming, wrote);
    if (!wrote) return false;
    isVideo = videoPacketCount_ != videoBefore;
  }
  writeOffset_ += kPacketSize;
  TSOutputBuffer& buffer = outputBuffers_.back();
  buffer.length = writeOffset_;
  if (buffer.earliestCaptureTime == 0) buffer.earliestCaptureTime = captureTime;
  if (isVideo) {
    if (buffer.firstVideoCaptureTime == 0) buffer.firstVideoCaptureTime = captureTime;
    buffer.latestVideoCaptureTime = captureTime;
  }
  return true;
}

void MPEG2TSEncoder::writeTablePacket(uint8_t* packet, uint16_t pid, uint32_t& counter,
                                      const uint8_t* section, size_t sectionLength) {
  packet[0] = kSyncByte;
  packet[1] = uint8_t(0x40 | (pid >> 8));
  packet[2] = uint8_t(pid & 0xFF);
  packet[3] = uint8_t(0x10 | (counter & 0x0F));
  packet[4] = 0x00;  // pointer_field
  std::memcpy(packet + 5, section, sectionLength);
  const uint32_t crc = mpegCRC32(section, sectionLength, 0xFFFFFFFFu);
  uint8_t* at = packet + 5 + sectionLength;
  at[0] = uint8_t(crc >> 24);
  at[1] = uint8_t(crc >> 16);
  at[2] = uint8_t(crc >> 8);
  at[3] = uint8_t(crc);
  std::memset(at + 4, 0xFF, kPacketSize - (5 + sectionLength + 4));
  ++counter;
}

void MPEG2TSEncoder::writeSDTPacket(uint8_t* packet) {
  writeTablePacket(packet, kSDTPID, sdtCC_, kSDTSection, sizeof(kSDTSection));
}

void MPEG2TSEncoder::writePATPacket(uint8_t* packet) {
  writeTablePacket(packet, kPATPID, patCC_, kPATSection, sizeof(kPATSection));
}

void MPEG2TSEncoder::writePMTPacket(uint8_t* packet) {
  if (enableAudio_) {
    writeTablePacket(packet, kPMTPID, pmtCC_, kPMTSectionWithAudio, sizeof(kPMTSectionWithAudio));
    return;
  }
  uint8_t section[kPMTSectionWithoutAudioLength];
  std::memcpy(section, kPMTSectionWithAudio, sizeof(section));
  section[2] = 0x12;
  writeTablePacket(packet, kPMTPID, pmtCC_, section, sizeof(section));
}

std::optional<MPEG2TSEncoder::Selection> MPEG2TSEncoder::selectNextMediaStream() {
  // Before the first video packet only video may start the stream; the
  // caller's wait happens outside the lock.
  if (videoPacketCount_ == 0) {
    if (frameManager_.videoChunkCount() == 0) return std::nullopt;
    return Selection{true, frameManager_.videoFrontIsNewHLSSegment(), frameManager_.videoFrontCaptureTime()};
  }
  if (audioPES_.chunk) return Selection{false, false, audioPES_.chunk->captureTime};
  if (videoPES_.chunk) return Selection{true, false, videoPES_.chunk->captureTime};

  const uint64_t v = frameManager_.videoFrontCaptureTime();
  const uint64_t a = frameManager_.audioFrontCaptureTime();
  latestAudioFrontCaptureTime_ = std::max(latestAudioFrontCaptureTime_, a);
  if (v == 0) return std::nullopt;
  const bool audioSilent = a == 0 && frameManager_.videoChunkCount() >= kMaxVideoChunksAheadOfSilentAudio;
  if (v <= latestAudioFrontCaptureTime_ || !enableAudio_ || audioSilent)
    return Selection{true, frameManager_.videoFrontIsNewHLSSegment(), v};
  if (a != 0) return Selection{false, false, a};
  return std::nullopt;
}

uint64_t MPEG2TSEncoder::deliverMediaPacket(uint8_t* packet, bool priming, bool& wrote) {
  wrote = false;
  const auto selection = selectNextMediaStream();
  if (!selection) return 0;
  const bool isVideo = selection->isVideo;
  if (priming && isVideo && videoPacketCount_ > 0 && selection->isNewSegmentAhead) return 0;
  if (!isVideo && !enableAudio_) return 0;
  if (startPlaybackTime_ == 0) return 0;

  PESState& pes = isVideo ? videoPES_ : audioPES_;
  const bool startsPES = !pes.chunk;
  if (startsPES) {
    pes.chunk = isVideo ? frameManager_.popVideoFrame() : frameManager_.popAudioDataChunk();
    pes.offset = 0;
    if (!pes.chunk) return 0;
  }
  const uint64_t captureTime = pes.chunk->captureTime;

  packet[0] = kSyncByte;
  packet[1] = uint8_t((startsPES ? 0x40 : 0x00) | (isVideo ? kVideoPID : kAudioPID) >> 8);
  packet[2] = uint8_t((isVideo ? kVideoPID : kAudioPID) & 0xFF);

  const uint64_t now = uint64_t(currentClock()->now().count());
  const bool pcrDue = isVideo && (lastPCRTime_ == 0 || now - lastPCRTime_ >= kPCRIntervalNs);
  const bool hasAdaptationField = isVideo ? pcrDue : startsPES;
  uint32_t& counter = isVideo ? videoCC_ : audioCC_;
  packet[3] = uint8_t(0x10 | (hasAdaptationField ? 0x20 : 0x00) | (counter & 0x0F));
  ++counter;

  size_t headerLength = 4;
  if (hasAdaptationField) {
    const bool randomAccess = isVideo ? packetCount_ < 4 : true;
    packet[4] = pcrDue ? 7 : 1;
    packet[5] = uint8_t((randomAccess ? 0x40 : 0x00) | (pcrDue ? 0x10 : 0x00));
    headerLength = 6;
    if (pcrDue) {
      lastPCRTime_ = now;
      const uint64_t origin = startPlaybackTime_ + playbackAccelerationAccumulatedTime_;
      const uint64_t ticks = now > origin ? (now - origin) * 27 / 1000 : 0;
      const uint64_t base = (ticks / 300) & 0x1FFFFFFFFULL;
      const uint64_t extension = ticks % 300;
      packet[6] = uint8_t(base >> 25);
      packet[7] = uint8_t(base >> 17);
      packet[8] = uint8_t(base >> 9);
      packet[9] = uint8_t(base >> 1);
      packet[10] = uint8_t(((base & 1) << 7) | 0x7E | (extension >> 8));
      packet[11] = uint8_t(extension);
      headerLength = 12;
    }
  }
  if (isVideo) ++videoPacketCount_;
  copyPESPayload(packet, isVideo, startsPES, headerLength, hasAdaptationField);
  wrote = true;
  return captureTime;
}

void MPEG2TSEncoder::startNewPes(bool isVideo, uint8_t* at) {
  const DataChunk& chunk = *(isVideo ? videoPES_ : audioPES_).chunk;
  at[0] = 0x00;
  at[1] = 0x00;
  at[2] = 0x01;
  at[3] = isVideo ? kVideoStreamID : kAudioStreamID;
  const uint64_t length = chunk.size() + 8;
  const uint16_t pesLength = length < 65536 ? uint16_t(length) : 0;
  at[4] = uint8_t(pesLength >> 8);
  at[5] = uint8_t(pesLength);
  at[6] = 0x80;
  at[7] = 0x80;  // PTS only
  at[8] = 5;
  const uint64_t pts = (chunk.pts * 9 + 3'600'000'000ULL) / 100'000;
  at[9] = uint8_t(0x21 | ((pts >> 29) & 0x0E));
  at[10] = uint8_t(pts >> 22);
  at[11] = uint8_t((pts >> 14) | 1);
  at[12] = uint8_t(pts >> 7);
  at[13] = uint8_t((pts << 1) | 1);
}

void MPEG2TSEncoder::copyPESPayload(uint8_t* packet, bool isVideo, bool startsPES, size_t headerLength,
                                    bool hasAdaptationField) {
  PESState& pes = isVideo ? videoPES_ : audioPES_;
  size_t space = kPacketSize - headerLength;
  size_t payloadLength = 0;
  if (startsPES) {
    startNewPes(isVideo, packet + headerLength);
    space -= kPESHeaderLength;
    payloadLength = kPESHeaderLength;
  }
  const uint64_t left = pes.chunk->size() - pes.offset;
  size_t n = size_t(std::min<uint64_t>(left, space));
  if (!hasAdaptationField && n + 1 == space) n = space - 2;
  std::memcpy(packet + headerLength + payloadLength, pes.chunk->data.data() + pes.offset, n);
  pes.offset += n;
  payloadLength += n;

  const size_t leftover = space - n;
  if (leftover > 0) {
    // Payload to the end of the packet; the gap becomes adaptation-field stuffing.
    std::memmove(packet + kPacketSize - payloadLength, packet + headerLength, payloadLength);
    size_t stuffingAt;
    size_t stuffing;
    if (!hasAdaptationField) {
      packet[3] |= 0x20;
      packet[4] = uint8_t(leftover - 1);
      packet[5] = 0x00;
      stuffingAt = 6;
      stuffing = leftover - 2;
    } else {
      stuffingAt = headerLength;
      stuffing = leftover;
      packet[4] = uint8_t(packet[4] + leftover);
    }
    std::memset(packet + stuffingAt, 0xFF, stuffing);
  }
  if (pes.offset >= pes.chunk->size()) {
    pes.chunk.reset();
    pes.offset = 0;
  }
}

void MPEG2TSEncoder::primeMPEG2TSEncoder(Duration maxWait) {
  const auto clock = currentClock();
  const auto deadline = clock->now() + maxWait;
  while (startPlaybackTime_ == 0 && !terminate_) {
    if (clock->now() >= deadline) return;
    waitForActivity(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard lock(mutex_);
    resetLocked();
  }
  while (!terminate_) {
    bool wrote;
    bool segmentEnds;
    {
      std::lock_guard lock(mutex_);
      wrote = deliverMPEG2TSPacket(true);
      if (wrote) ++packetCount_;
      segmentEnds = videoPacketCount_ >= 2 && !videoPES_.chunk && frameManager_.videoFrontIsNewHLSSegment();
      if (!wrote && segmentEnds) {
        updateMPEG2TSOutputTotals();
        return;
      }
    }
    if (!wrote) {
      if (clock->now() >= deadline) break;
      waitForActivity(std::chrono::milliseconds(10));
    }
  }
  std::lock_guard lock(mutex_);
  updateMPEG2TSOutputTotals();
}

void MPEG2TSEncoder::resetMPEG2TSEncoder() {
  std::lock_guard lock(mutex_);
  resetLocked();
}

void MPEG2TSEncoder::resetLocked() {
  videoPES_ = {};
  audioPES_ = {};
  outputBuffers_.clear();
  writeOffset_ = 0;
  deliveryRequested_ = false;
  lastPCRTime_ = 0;
  latestAudioFrontCaptureTime_ = 0;
  packetCount_ = 0;
  videoPacketCount_ = 0;
  videoCC_ = audioCC_ = patCC_ = pmtCC_ = sdtCC_ = 0;
  droppingOutput_ = false;
  updateMPEG2TSOutputTotals();
}

void MPEG2TSEncoder::updateMPEG2TSOutputTotals() {
  uint64_t total = 0;
  uint64_t earliest = 0;
  for (const auto& buffer : outputBuffers_) {
    total += buffer.length;
    if (earliest == 0 || buffer.earliestCaptureTime < earliest) earliest = buffer.earliestCaptureTime;
  }
  totalQueuedBytes_ = total;
  earliestQueuedCaptureTime_ = earliest;
}

uint64_t MPEG2TSEncoder::bufferedMPEG2TSBytes() const {
  return frameManager_.bufferedAudioBytes() + frameManager_.bufferedVideoBytes() + totalQueuedBytes_;
}

uint64_t MPEG2TSEncoder::earliestBufferedCaptureTime() const {
  uint64_t earliest = 0;
  for (uint64_t t : {uint64_t(earliestQueuedCaptureTime_), frameManager_.videoFrontCaptureTime(),
                     frameManager_.audioFrontCaptureTime()}) {
    if (t != 0 && (earliest == 0 || t < earliest)) earliest = t;
  }
  return earliest;
}

size_t MPEG2TSEncoder::fillNullTSPackets(uint8_t* buffer, size_t size) {
  const size_t count = size / kPacketSize;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* packet = buffer + i * kPacketSize;
    packet[0] = kSyncByte;
    packet[1] = uint8_t(kNullPID >> 8);
    packet[2] = uint8_t(kNullPID & 0xFF);
    packet[3] = 0x10;
    std::memset(packet + 4, 0xFF, kPacketSize - 4);
  }
  return count;
}

uint32_t MPEG2TSEncoder::mpegCRC32(const uint8_t* bytes, size_t length, uint32_t initial) {
  static const std::array<uint32_t, 256> table = makeCRCTable();
  uint32_t crc = initial;
  for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xFF];
  return crc;
}

}  // namespace crvn
