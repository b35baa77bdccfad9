#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "app/engine/AudioManagerHost.h"
#include "app/engine/DataChunk.h"
#include "app/engine/FrameManager.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

// One mirroring's MPEG transport stream: takes the access units and ADTS
// frames waiting in its FrameManager and writes 188-byte packets (SDT, PAT,
// PMT, H.264 on PID 0x100, AAC on PID 0x101) into large output buffers that a
// reader takes whole, oldest first. Writers are the encoder's thread (after
// each video frame) and the data provider's reads; one mutex guards the
// buffers, the PES state and the counters, and the flags that other threads
// read without it are atomics. The queued output is capped: a reader that
// stops reading loses the oldest buffers, not memory.
class MPEG2TSEncoder final : public AudioDataChunkReceiver {
 public:
  static constexpr const char* kClassName = "MPEG2TSEncoder";

  static constexpr size_t kPacketSize = 188;
  static constexpr size_t MAX_TS_OUTPUT_BUFFER_BYTES = 376000;
  // At most this many output buffers are queued (about 3 MB).
  static constexpr size_t kMaxQueuedOutputBuffers = 8;
  // With audio on and no audio frame queued, video waits for audio until this
  // many access units are queued (a silent source never stalls the picture).
  static constexpr uint64_t kMaxVideoChunksAheadOfSilentAudio = 15;

  static constexpr uint16_t kVideoPID = 0x100;
  static constexpr uint16_t kAudioPID = 0x101;
  static constexpr uint16_t kPMTPID = 0x1000;
  static constexpr uint16_t kSDTPID = 0x11;
  static constexpr uint16_t kPATPID = 0x0000;
  static constexpr uint16_t kNullPID = 0x1FFF;
  static constexpr uint64_t kPCRIntervalNs = 100'000'000;

  // What a reader takes: the oldest output buffer.
  struct OutputData {
    std::vector<uint8_t> data;
    uint64_t earliestCaptureTime = 0;
    uint64_t latestVideoCaptureTime = 0;
  };

  explicit MPEG2TSEncoder(bool enableAudio);
  ~MPEG2TSEncoder() override;
  MPEG2TSEncoder(const MPEG2TSEncoder&) = delete;
  MPEG2TSEncoder& operator=(const MPEG2TSEncoder&) = delete;

  FrameManager& frameManager() { return frameManager_; }
  bool enableAudio() const { return enableAudio_; }

  // The producers' side: queue a unit and wake a waiting reader.
  void pushVideoFrame(std::vector<uint8_t> data, uint64_t captureTime, uint64_t pts, bool isNewHLSSegment);
  void pushAudioDataChunk(std::vector<uint8_t> frame, uint64_t captureTime, uint64_t pts,
                          const AudioFormatDescription& formatDescription) override;

  // Stream times (host ns), set by the sample processor; 0 = not started.
  void setStartPlaybackTime(uint64_t time);
  uint64_t startPlaybackTime() const { return startPlaybackTime_; }
  void setPlaybackAccelerationAccumulatedTime(uint64_t time) { playbackAccelerationAccumulatedTime_ = time; }

  // Every loop ends and every wait returns; no writer starts again.
  void terminate();
  bool isTerminating() const { return terminate_; }
  bool isBusy() const { return busy_; }

  // Frees every queued output buffer.
  void clearMPEG2TSOutput();
  // Claims the oldest output buffer when it holds at least that many bytes
  // (writers then stop until it is taken). A request above one buffer is refused.
  bool requestDelivery(uint64_t minRequiredBytes);
  // Removes and answers the oldest output buffer; none when it is empty.
  std::optional<OutputData> deliverAvailableMPEG2TSData();
  // Writes packets while frames allow; returns at once while another writer
  // runs, a delivery is claimed, or the stream has not started.
  void deliverMPEG2TSPackets();
  // The start of one segment read: waits (bounded, ends on terminate) for the
  // stream start, resets, and writes up to the next segment start.
  void primeMPEG2TSEncoder(Duration maxWait);
  // The stream restarts with SDT, PAT and PMT and fresh counters.
  void resetMPEG2TSEncoder();

  // Queued frames plus queued output, read without the lock.
  uint64_t bufferedMPEG2TSBytes() const;
  // Earliest non-zero capture time among the output and the queue heads; 0 for none.
  uint64_t earliestBufferedCaptureTime() const;

  // Waits until a frame was queued, packets were written or the packetizer
  // terminates, or at most `maxWait`.
  void waitForActivity(Duration maxWait);

  // size / 188 null packets (47 1F FF 10 and 184 bytes 0xFF) at `buffer`; answers the count.
  static size_t fillNullTSPackets(uint8_t* buffer, size_t size);
  // CRC-32/MPEG-2: polynomial 0x04C11DB7, most significant bit first, no reflection, no final XOR.
  static uint32_t mpegCRC32(const uint8_t* bytes, size_t length, uint32_t initial);

  uint64_t packetCount() const { return packetCount_; }
  uint64_t videoPacketCount() const { return videoPacketCount_; }

 private:
  struct TSOutputBuffer {
    std::vector<uint8_t> data;
    size_t length = 0;
    uint64_t earliestCaptureTime = 0;
    uint64_t firstVideoCaptureTime = 0;
    uint64_t latestVideoCaptureTime = 0;
  };
  struct PESState {
    std::optional<DataChunk> chunk;
    uint64_t offset = 0;  // 0 = no PES in progress
  };
  struct Selection {
    bool isVideo = false;
    bool isNewSegmentAhead = false;
    uint64_t captureTime = 0;
  };

  // The caller holds the mutex.
  bool deliverMPEG2TSPacket(bool priming);
  uint8_t* preparePacketSlot();
  void writeSDTPacket(uint8_t* packet);
  void writePATPacket(uint8_t* packet);
  void writePMTPacket(uint8_t* packet);
  void writeTablePacket(uint8_t* packet, uint16_t pid, uint32_t& counter, const uint8_t* section,
                        size_t sectionLength);
  uint64_t deliverMediaPacket(uint8_t* packet, bool priming, bool& wrote);
  std::optional<Selection> selectNextMediaStream();
  void startNewPes(bool isVideo, uint8_t* at);
  void copyPESPayload(uint8_t* packet, bool isVideo, bool startsPES, size_t headerLength,
                      bool hasAdaptationField);
  void updateMPEG2TSOutputTotals();
  void resetLocked();
  void notifyActivity();

  const bool enableAudio_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> terminate_{false};
  std::atomic<bool> deliveryRequested_{false};
  std::atomic<uint64_t> startPlaybackTime_{0};
  std::atomic<uint64_t> playbackAccelerationAccumulatedTime_{0};
  FrameManager frameManager_;

  std::mutex mutex_;
  PESState videoPES_;
  PESState audioPES_;
  uint64_t latestAudioFrontCaptureTime_ = 0;
  std::deque<TSOutputBuffer> outputBuffers_;
  size_t writeOffset_ = 0;
  bool droppingOutput_ = false;  // the last allocation dropped output; logged once per episode
  std::atomic<uint64_t> totalQueuedBytes_{0};
  std::atomic<uint64_t> earliestQueuedCaptureTime_{0};
  std::atomic<uint64_t> packetCount_{0};
  std::atomic<uint64_t> videoPacketCount_{0};
  uint32_t videoCC_ = 0, audioCC_ = 0, patCC_ = 0, pmtCC_ = 0, sdtCC_ = 0;
  uint64_t lastPCRTime_ = 0;

  std::mutex activityMutex_;
  std::condition_variable activity_;
  uint64_t activityCount_ = 0;  // under activityMutex_
};

}  // namespace crvn
