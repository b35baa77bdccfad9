#include "corvanetvsdk/streaming/CRVNHLSTransportStreamHandler.h"

#include <algorithm>
#include <cstring>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"

namespace crvn {

namespace {
constexpr uint8_t kSyncByte = 0x47;
}  // namespace

CRVNHLSTransportStreamHandler::CRVNHLSTransportStreamHandler()
    : decoder_(std::make_unique<CRVNTSStreamDecoder>()) {}

void CRVNHLSTransportStreamHandler::writeData(const uint8_t* bytes, size_t length) {
  std::lock_guard inputLock(inputMutex_);
  inputBuffer_.insert(inputBuffer_.end(), bytes, bytes + length);
  cutPackets();
}

void CRVNHLSTransportStreamHandler::cutPackets() {
  size_t consumed = 0;
  Data packets;
  while (inputBuffer_.size() - consumed >= kTSPacketLength) {
    const uint8_t* start = inputBuffer_.data() + consumed;
    if (*start != kSyncByte) {
      // A segment whose length is not a multiple of 188 would shift every
      // later packet: find the next sync byte instead.
      const uint8_t* end = inputBuffer_.data() + inputBuffer_.size();
      const uint8_t* sync = std::find(start, end, kSyncByte);
      if (!resyncLogged_) {
        CRVNLog(this, "Transport stream out of step, looking for the next packet start");
        resyncLogged_ = true;
      }
      consumed = static_cast<size_t>(sync - inputBuffer_.data());
      continue;
    }
    resyncLogged_ = false;
    const Data packet = processTSFrame(start);
    packets.insert(packets.end(), packet.begin(), packet.end());
    consumed += kTSPacketLength;
  }
  inputBuffer_.erase(inputBuffer_.begin(), inputBuffer_.begin() + static_cast<ptrdiff_t>(consumed));
  if (packets.empty()) return;
  std::lock_guard outputLock(outputMutex_);
  outputBuffer_.insert(outputBuffer_.end(), packets.begin(), packets.end());
}

Data CRVNHLSTransportStreamHandler::processTSFrame(const uint8_t* packet) {
  Data timestamped(kTimestampedPacketLength, 0);
  std::memcpy(timestamped.data() + 4, packet, kTSPacketLength);
  decoder_->decodePacket(timestamped.data(), timestamped.size());
  return timestamped;
}

uint64_t CRVNHLSTransportStreamHandler::dataAvailable() const {
  std::lock_guard outputLock(outputMutex_);
  return outputBuffer_.size() - static_cast<size_t>(offset_);
}

Data CRVNHLSTransportStreamHandler::readDataWithLength(size_t length) {
  std::lock_guard outputLock(outputMutex_);
  if (outputBuffer_.size() - static_cast<size_t>(offset_) < length) return {};
  const auto from = outputBuffer_.begin() + offset_;
  Data bytes(from, from + static_cast<ptrdiff_t>(length));
  offset_ += static_cast<int32_t>(length);
  if (static_cast<size_t>(offset_) > kReadHistoryBytes) {
    outputBuffer_.erase(outputBuffer_.begin(), outputBuffer_.begin() + static_cast<ptrdiff_t>(length));
    offset_ -= static_cast<int32_t>(length);
  }
  return bytes;
}

void CRVNHLSTransportStreamHandler::resetConnection() {
  std::lock_guard inputLock(inputMutex_);
  std::lock_guard outputLock(outputMutex_);
  offset_ = 0;
}

void CRVNHLSTransportStreamHandler::clearData() {
  std::lock_guard inputLock(inputMutex_);
  std::lock_guard outputLock(outputMutex_);
  inputBuffer_.clear();
  outputBuffer_.clear();
  offset_ = 0;
  decoder_ = std::make_unique<CRVNTSStreamDecoder>();
  resyncLogged_ = false;
}

Data CRVNHLSTransportStreamHandler::inputBuffer() const {
  std::lock_guard inputLock(inputMutex_);
  return inputBuffer_;
}

void CRVNHLSTransportStreamHandler::setInputBuffer(Data buffer) {
  std::lock_guard inputLock(inputMutex_);
  inputBuffer_ = std::move(buffer);
}

Data CRVNHLSTransportStreamHandler::outputBuffer() const {
  std::lock_guard outputLock(outputMutex_);
  return outputBuffer_;
}

void CRVNHLSTransportStreamHandler::setOutputBuffer(Data buffer) {
  std::lock_guard outputLock(outputMutex_);
  outputBuffer_ = std::move(buffer);
  offset_ = std::min<int32_t>(offset_, static_cast<int32_t>(outputBuffer_.size()));
}

}  // namespace crvn
