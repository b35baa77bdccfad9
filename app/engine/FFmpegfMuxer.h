#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/engine/AudioManagerHost.h"
#include "app/engine/CMAFFragment.h"
#include "app/engine/FragmentedMp4Reader.h"
#include "app/engine/VideoSettings.h"
#include "platform/dispatch/Clock.h"

struct AVFormatContext;
struct AVIOContext;
struct AVBSFContext;
struct AVStream;
struct AVPacket;

namespace crvn {

class SerialQueue;

// Cuts the encoded H.264 access units and ADTS AAC frames of one mirroring
// into fragmented MP4 (CMAF) in memory with libavformat's mp4 muxer, and keeps
// the result as a short queue of records for the stream pull.
class FFmpegMuxer final : public AudioDataChunkReceiver, public std::enable_shared_from_this<FFmpegMuxer> {
 public:
  static constexpr const char* kClassName = "FFmpegMuxer";
  static constexpr size_t kMaxQueuedFragments = 30;
  static constexpr uint64_t kStreamMuxingDelayNSec = 500000000;
  // Hardware path: a key frame is asked for when none came for this long,
  // checked this long after each key frame.
  static constexpr Duration kKeyFrameSafetyInterval = std::chrono::milliseconds(1500);
  static constexpr Duration kKeyFrameSafetyCheckDelay = std::chrono::milliseconds(1600);

  using ReturnBlock = std::function<void(std::vector<uint8_t> data, int64_t startCTS, int64_t duration,
                                         int64_t sequenceNumber, int64_t flags)>;

  // initWithVideoSettings:delayMuxedStream:maxFragmentDurationInMiliSec:
  // minFragmentDurationInMiliSec:. Without audio (`withAudio` false) the
  // muxer has one video track and writes its header once the video's
  // parameter sets are known.
  static std::shared_ptr<FFmpegMuxer> create(const VideoSettings& videoSettings, bool delayMuxedStream,
                                             int32_t maxFragmentDurationInMiliSec,
                                             int32_t minFragmentDurationInMiliSec, bool withAudio = true);
  ~FFmpegMuxer() override;
  FFmpegMuxer(const FFmpegMuxer&) = delete;
  FFmpegMuxer& operator=(const FFmpegMuxer&) = delete;

  // One Annex B access unit of the encoder and its parameter sets (Annex B).
  void pushVideoFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts, std::vector<uint8_t> extradata,
                      bool isKeyframe);
  // One ADTS frame. The format's AudioSpecificConfig configures the audio
  // track; without one it is read from the ADTS header.
  void pushAudioDataChunk(std::vector<uint8_t> adts, uint64_t captureTime, uint64_t pts,
                          const AudioFormatDescription& formatDescription) override;
  // Hands the oldest record at once, or keeps the handler for the next one.
  // The muxer serves one consumer: a handler that a newer one replaces is
  // never called; one still waiting at teardown gets an empty record, which
  // means the stream has ended.
  void returnFragmentsWithBlock(ReturnBlock block);
  // A new stream connection starts at the live edge: the queue becomes the
  // initialization record alone, the encoder is asked for a key frame, and
  // media records are dropped until one begins with a key frame. Until then a
  // key frame begins a fragment however short the fragment before it is.
  void startNewStream();

  bool forceKeyFrameOnce() const { return _forceKeyFrameOnce; }
  void setForceKeyFrameOnce(bool value) { _forceKeyFrameOnce = value; }
  bool exchangeForceKeyFrameOnce(bool value) { return _forceKeyFrameOnce.exchange(value); }

  // Teardown: frees the muxing context; later pushes are dropped. No trailer.
  void finilizeFile();
  // Waits until everything pushed so far has been muxed.
  void waitUntilMuxed();

  // The header or a packet could not be written; the muxer drops what comes.
  bool muxingFailed() const { return _muxingFailed; }
  size_t queuedFragmentCountForTesting();
  int64_t fragmentCountForTesting() const { return _fragmentCount; }
  // Presentation time (ns) of the first video frame written, 0 before it.
  // The mp4 muxer starts each track's timeline at its first packet, so the
  // decode times in the fragments (and startCTS and duration of the records)
  // are presentation times minus this value. In delayed mode the first key
  // frame comes about one muxing delay after the stream's start.
  uint64_t videoTimelineOriginNSec() const { return _videoTimelineOriginNSec; }

 private:
  struct PendingVideoFrame {
    std::vector<uint8_t> data;
    uint64_t captureTimeNSec, ptsNSec;
    std::vector<uint8_t> extradata;
    bool isKeyframe;
  };
  struct PendingAudioChunk {
    std::vector<uint8_t> aacData;
    uint64_t captureTimeNSec, ptsNSec;
    std::vector<uint8_t> audioSpecificConfig;
  };

  FFmpegMuxer(const VideoSettings& videoSettings, bool delayMuxedStream, bool withAudio);
  bool setUp(int32_t maxFragmentDurationInMiliSec, int32_t minFragmentDurationInMiliSec);
  void setMinimumFragmentDuration(int64_t microseconds);
  int write_header();
  void muxVideoFrame(PendingVideoFrame frame);
  void muxAudioDataChunk(PendingAudioChunk chunk);
  void drainDelayedFramesAt(uint64_t dueNSec);
  void drainDelayedFrames();
  void scheduleKeyFrameSafetyCheck();
  bool writePacket(AVPacket* packet, const char* kind);
  static int writeCallback(void* opaque, uint8_t* buf, int buf_size);
  int processOutputDataStream(std::span<const uint8_t> bytes);
  void deliverRecord(CMAFFragment record);

  const VideoSettings videoSettings;
  const bool withAudio;
  const uint64_t streamMuxingDelayNSec;
  std::string outputFilePath;
  AVFormatContext* ofmt_ctx = nullptr;
  AVIOContext* ioContext = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVBSFContext* avbsctx = nullptr;
  bool finalized = false;  // on the input queue
  bool isVideoExtraDataSet = false;
  bool isAudioExtraDataSet = false;
  bool waitForFirstKeyFrameAfterHeaderIsWritten = false;
  bool headerWritten = false;
  bool keyframePushed = false;
  int64_t lastPts = 0;
  std::deque<PendingVideoFrame> pendingVideoFrames;  // newest first
  std::deque<PendingAudioChunk> pendingAudioFrames;  // newest first
  bool audioChunkArrived = false;

  // Record cutting, on the input queue.
  FragmentedMp4Reader fragmentReader{1};
  int64_t flushDataCounter = -1;
  int64_t flush_last_fragments_count = -1;
  std::vector<uint8_t> muxOutInitialSegment;
  std::vector<uint8_t> muxOutFragment;
  std::optional<CMAFFragment> initializationRecord;
  bool consumerWaitsForKeyFrame = false;
  int64_t minFragmentDurationUSec = 0;

  // On the output queue.
  std::deque<CMAFFragment> consumableFragmentData;
  ReturnBlock returnBlock;
  // Hardware path, on the input queue: host-clock time of the last key frame muxed.
  int64_t lastKeyFramePushedTime = 0;

  std::atomic<bool> _forceKeyFrameOnce{false};
  std::atomic<bool> _muxingFailed{false};
  std::atomic<int64_t> _fragmentCount{0};
  std::atomic<uint64_t> _videoTimelineOriginNSec{0};
  bool firstVideoPacketWritten = false;  // on the input queue
  std::shared_ptr<SerialQueue> inDataQueue;
  std::shared_ptr<SerialQueue> outDataQueue;
};

// The AudioSpecificConfig inside an MPEG-4 ES descriptor (without version and
// flags); empty when the descriptor does not hold one.
std::vector<uint8_t> copyESDSDecoderSpecificInfo(std::span<const uint8_t> cookie);
// The two-byte AudioSpecificConfig that an ADTS header describes; empty when
// the bytes are no ADTS header.
std::vector<uint8_t> audioSpecificConfigFromADTS(std::span<const uint8_t> adts);

}  // namespace crvn
