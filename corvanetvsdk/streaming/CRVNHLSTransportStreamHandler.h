#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "corvanetvsdk/streaming/CRVNTSStreamDecoder.h"
#include "platform/values/Value.h"

namespace crvn {

// Turns downloaded HLS segments (188-byte transport packets) into one
// continuous stream of 192-byte timestamped packets with the audio repaired
// for televisions. Writes come from the network thread, reads from an HTTP
// connection's queue. About 2.5 MiB of packets already read are kept, so that
// a reconnecting television can be served again from the oldest of them.
class CRVNHLSTransportStreamHandler {
 public:
  static constexpr const char* kClassName = "CRVNHLSTransportStreamHandler";
  static constexpr size_t kTSPacketLength = 188;
  static constexpr size_t kTimestampedPacketLength = 192;
  static constexpr size_t kReadHistoryBytes = 2621440;

  CRVNHLSTransportStreamHandler();

  void writeData(const uint8_t* bytes, size_t length);
  void writeData(const Data& data) { writeData(data.data(), data.size()); }
  // One 188-byte packet behind a four-byte zero timestamp, repaired.
  Data processTSFrame(const uint8_t* packet);
  uint64_t dataAvailable() const;
  // Exactly `length` unread bytes, or nothing while fewer are held.
  Data readDataWithLength(size_t length);
  // The next read starts at the oldest packet still held.
  void resetConnection();
  // Back to the state of a new handler, with a new decoder.
  void clearData();

  Data inputBuffer() const;
  void setInputBuffer(Data buffer);
  Data outputBuffer() const;
  void setOutputBuffer(Data buffer);

 private:
  void cutPackets();  // with inputMutex_ held

  // Lock order: inputMutex_, then outputMutex_. The decoder and the input
  // buffer belong to the input side; the output buffer and offset to the
  // output side.
  mutable std::mutex inputMutex_;
  mutable std::mutex outputMutex_;
  int32_t offset_ = 0;
  std::unique_ptr<CRVNTSStreamDecoder> decoder_;
  Data inputBuffer_;
  Data outputBuffer_;
  bool resyncLogged_ = false;
};

}  // namespace crvn
