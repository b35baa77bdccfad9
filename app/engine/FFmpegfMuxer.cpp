#include "app/engine/FFmpegfMuxer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
constexpr int kIOBufferSize = 1048576;
constexpr AVRational kVideoTimeBase{1, 1000000};
constexpr AVRational kAudioTimeBase{1, 44100};

void logToStandardOutput(void* avcl, int level, const char* fmt, va_list args) {
  (void)avcl;
  (void)level;
  std::vfprintf(stdout, fmt, args);
}

int interruptCallback(void* /*opaque*/) {
  av_log(nullptr, AV_LOG_VERBOSE, "************* interrupt_callback \n");
  return 0;
}

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

bool setExtradata(AVCodecParameters* par, const std::vector<uint8_t>& bytes) {
  av_freep(&par->extradata);
  par->extradata_size = 0;
  par->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) return false;
  std::copy(bytes.begin(), bytes.end(), par->extradata);
  par->extradata_size = static_cast<int>(bytes.size());
  return true;
}

// One descriptor length field: 7 bits a byte while the top bit is set, at
// most four bytes. False past the end.
bool readDescriptorLength(std::span<const uint8_t> b, size_t& at, uint32_t& length) {
  length = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= b.size()) return false;
    const uint8_t byte = b[at++];
    length = (length << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) break;
  }
  return true;
}
}  // namespace

std::vector<uint8_t> copyESDSDecoderSpecificInfo(std::span<const uint8_t> cookie) {
  size_t at = 0;
  uint32_t length = 0;
  if (at >= cookie.size()) return {};
  const uint8_t t1 = cookie[at++];
  if (!readDescriptorLength(cookie, at, length)) return {};
  at += 2 + (t1 == 3 ? 1 : 0);
  if (at >= cookie.size()) return {};
  const uint8_t t2 = cookie[at++];
  if (!readDescriptorLength(cookie, at, length) || t2 != 4) return {};
  at += 13;
  if (at >= cookie.size()) return {};
  const uint8_t t3 = cookie[at++];
  if (!readDescriptorLength(cookie, at, length) || t3 != 5) return {};
  if (length > cookie.size() - at) return {};
  return std::vector<uint8_t>(cookie.begin() + static_cast<ptrdiff_t>(at),
                              cookie.begin() + static_cast<ptrdiff_t>(at + length));
}

std::vector<uint8_t> audioSpecificConfigFromADTS(std::span<const uint8_t> adts) {
  if (adts.size() < 7 || adts[0] != 0xFF || (adts[1] & 0xF0) != 0xF0) return {};
  const unsigned objectType = ((adts[2] >> 6) & 0x3) + 1;
  const unsigned frequencyIndex = (adts[2] >> 2) & 0xF;
  const unsigned channels = ((adts[2] & 0x1) << 2) | (adts[3] >> 6);
  const unsigned config = (objectType << 11) | (frequencyIndex << 7) | (channels << 3);
  return {static_cast<uint8_t>(config >> 8), static_cast<uint8_t>(config & 0xFF)};
}

std::shared_ptr<FFmpegMuxer> FFmpegMuxer::create(const VideoSettings& videoSettings, bool delayMuxedStream,
                                                 int32_t maxFragmentDurationInMiliSec,
                                                 int32_t minFragmentDurationInMiliSec, bool withAudio) {
  std::shared_ptr<FFmpegMuxer> muxer(new FFmpegMuxer(videoSettings, delayMuxedStream, withAudio));
  if (!muxer->setUp(maxFragmentDurationInMiliSec, minFragmentDurationInMiliSec))
    CRVNLog(muxer.get(), "ERROR: The CMAF muxer could not be set up completely");
  return muxer;
}

FFmpegMuxer::FFmpegMuxer(const VideoSettings& settings, bool delayMuxedStream, bool audio)
    : videoSettings(settings),
      withAudio(audio),
      streamMuxingDelayNSec(delayMuxedStream ? kStreamMuxingDelayNSec : 0),
      inDataQueue(SerialQueue::create("FFMpegMuxerInDataQueue")),
      outDataQueue(SerialQueue::create("FFMpegMuxerOutDataQueue")) {
  av_log_set_level(AV_LOG_VERBOSE);
  av_log_set_callback(logToStandardOutput);
  muxOutInitialSegment.reserve(153600);
  muxOutFragment.reserve(512000);
}

FFmpegMuxer::~FFmpegMuxer() { finilizeFile(); }

bool FFmpegMuxer::setUp(int32_t maxFragmentDurationInMiliSec, int32_t minFragmentDurationInMiliSec) {
  const char* home = std::getenv("HOME");
  outputFilePath = std::string(home ? home : "") + "/out.mp4";
  if (avformat_alloc_output_context2(&ofmt_ctx, nullptr, "mp4", outputFilePath.c_str()) < 0 || !ofmt_ctx)
    return false;
  const AVOutputFormat* format = av_guess_format(nullptr, outputFilePath.c_str(), nullptr);
  if (!format) return false;
  ofmt_ctx->oformat = format;

  auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
  if (!buffer) return false;
  ioContext = avio_alloc_context(buffer, kIOBufferSize, 1, this, nullptr, &FFmpegMuxer::writeCallback, nullptr);
  if (!ioContext) {
    av_free(buffer);
    return false;
  }
  ioContext->seekable = 0;
  ofmt_ctx->pb = ioContext;
  ofmt_ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  ofmt_ctx->probesize = 32;
  ofmt_ctx->max_analyze_duration = 32;
  ofmt_ctx->interrupt_callback = AVIOInterruptCB{interruptCallback, nullptr};

  videoStream = avformat_new_stream(ofmt_ctx, nullptr);
  if (!videoStream) return false;
  AVCodecParameters* video = videoStream->codecpar;
  video->codec_type = AVMEDIA_TYPE_VIDEO;
  video->codec_id = AV_CODEC_ID_H264;
  video->width = static_cast<int>(videoSettings.width);
  video->height = static_cast<int>(videoSettings.height);
  video->format = AV_PIX_FMT_NV12;
  video->video_delay = 0;
  videoStream->time_base = kVideoTimeBase;

  void* options = ofmt_ctx->priv_data;
  av_opt_set_int(options, "movflags", 0x40C, 0);  // empty_moov, frag_keyframe, default_base_moof
  av_opt_set_int(options, "frag_duration", int64_t(maxFragmentDurationInMiliSec) * 1000, 0);
  minFragmentDurationUSec = int64_t(minFragmentDurationInMiliSec) * 1000;
  av_opt_set_int(options, "min_frag_duration", minFragmentDurationUSec, 0);
  av_opt_set_int(options, "frag_interleave", 0, 0);

  if (withAudio) {
    audioStream = avformat_new_stream(ofmt_ctx, nullptr);
    if (!audioStream) return false;
    audioStream->id = static_cast<int>(ofmt_ctx->nb_streams) - 1;
    AVCodecParameters* audio = audioStream->codecpar;
    audio->codec_type = AVMEDIA_TYPE_AUDIO;
    audio->codec_id = AV_CODEC_ID_AAC;
    audio->profile = FF_PROFILE_AAC_LOW;
    audio->sample_rate = 44100;
    av_channel_layout_default(&audio->ch_layout, 2);
    audio->format = AV_SAMPLE_FMT_S16;
    audio->frame_size = 1024;
    audioStream->time_base = kAudioTimeBase;

    const AVBitStreamFilter* filter = av_bsf_get_by_name("aac_adtstoasc");
    if (!filter || av_bsf_alloc(filter, &avbsctx) < 0) return false;
    avcodec_parameters_copy(avbsctx->par_in, audio);
    avbsctx->time_base_in = kAudioTimeBase;
    if (av_bsf_init(avbsctx) < 0) return false;
  }
  av_dump_format(ofmt_ctx, 0, outputFilePath.c_str(), 1);
  return true;
}

void FFmpegMuxer::finilizeFile() {
  inDataQueue->sync([this] {
    if (finalized) return;
    finalized = true;
    pendingVideoFrames.clear();
    pendingAudioFrames.clear();
    av_bsf_free(&avbsctx);
    if (ioContext) {
      av_freep(&ioContext->buffer);
      avio_context_free(&ioContext);
    }
    if (ofmt_ctx) {
      ofmt_ctx->pb = nullptr;
      avformat_free_context(ofmt_ctx);
      ofmt_ctx = nullptr;
    }
  });
  ReturnBlock waiting;
  outDataQueue->sync([&] { waiting = std::move(returnBlock); });
  if (waiting) waiting({}, 0, 0, 0, 0);
}

void FFmpegMuxer::waitUntilMuxed() { inDataQueue->sync([] {}); }

size_t FFmpegMuxer::queuedFragmentCountForTesting() {
  size_t count = 0;
  outDataQueue->sync([&] { count = consumableFragmentData.size(); });
  return count;
}

void FFmpegMuxer::pushVideoFrame(std::vector<uint8_t> bytes, uint64_t captureTime, uint64_t pts,
                                 std::vector<uint8_t> extradata, bool isKeyframe) {
  inDataQueue->async([weak = weak_from_this(),
                      frame = PendingVideoFrame{std::move(bytes), captureTime, pts, std::move(extradata),
                                                isKeyframe}]() mutable {
    auto self = weak.lock();
    if (!self) return;
    if (self->streamMuxingDelayNSec) {
      const uint64_t due = frame.captureTimeNSec + self->streamMuxingDelayNSec;
      self->pendingVideoFrames.push_front(std::move(frame));
      self->drainDelayedFramesAt(due);
    } else {
      self->muxVideoFrame(std::move(frame));
    }
  });
}

void FFmpegMuxer::pushAudioDataChunk(std::vector<uint8_t> adts, uint64_t captureTime, uint64_t pts,
                                     const AudioFormatDescription& formatDescription) {
  inDataQueue->async([weak = weak_from_this(), chunk = PendingAudioChunk{std::move(adts), captureTime, pts,
                                                                         formatDescription.audioSpecificConfig}]() mutable {
    auto self = weak.lock();
    if (!self) return;
    if (self->streamMuxingDelayNSec) {
      const uint64_t due = chunk.captureTimeNSec + self->streamMuxingDelayNSec;
      self->audioChunkArrived = true;
      self->pendingAudioFrames.push_front(std::move(chunk));
      self->drainDelayedFramesAt(due);
    } else {
      self->muxAudioDataChunk(std::move(chunk));
    }
  });
}

// Each frame leaves the delay lists when it is due, not when the next audio
// chunk happens to arrive, so that a fragment is cut as soon as its last
// frame is due: a receiver playing near the live edge gets every fragment the
// same time after its media. A timer per frame is cheap at these rates.
void FFmpegMuxer::drainDelayedFramesAt(uint64_t dueNSec) {
  const uint64_t now = static_cast<uint64_t>(currentClock()->now().count());
  if (dueNSec <= now) {
    drainDelayedFrames();
    return;
  }
  inDataQueue->after(Duration(int64_t(dueNSec - now)), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->drainDelayedFrames();
  });
}

void FFmpegMuxer::drainDelayedFrames() {
  const uint64_t now = static_cast<uint64_t>(currentClock()->now().count());
  // The header needs the audio configuration: video that went before the
  // first audio chunk would only be dropped.
  const bool videoMayGo = !audioStream || audioChunkArrived;
  for (;;) {
    const bool videoDue = videoMayGo && !pendingVideoFrames.empty() &&
                          pendingVideoFrames.back().captureTimeNSec + streamMuxingDelayNSec <= now;
    const bool audioDue =
        !pendingAudioFrames.empty() && pendingAudioFrames.back().captureTimeNSec + streamMuxingDelayNSec <= now;
    if (!videoDue && !audioDue) return;
    // In capture order across the two lists, so that each packet is written
    // at once rather than held back for interleaving.
    if (videoDue &&
        (!audioDue || pendingVideoFrames.back().captureTimeNSec <= pendingAudioFrames.back().captureTimeNSec)) {
      PendingVideoFrame frame = std::move(pendingVideoFrames.back());
      pendingVideoFrames.pop_back();
      muxVideoFrame(std::move(frame));
    } else {
      PendingAudioChunk chunk = std::move(pendingAudioFrames.back());
      pendingAudioFrames.pop_back();
      muxAudioDataChunk(std::move(chunk));
    }
  }
}

int FFmpegMuxer::write_header() {
  const int rc = avformat_write_header(ofmt_ctx, nullptr);
  if (rc < 0) {
    CRVNLog(this, format("ERROR: Failed to write the CMAF header: %s", errorText(rc).c_str()));
    _muxingFailed = true;
    return 1;
  }
  headerWritten = true;
  waitForFirstKeyFrameAfterHeaderIsWritten = true;
  _forceKeyFrameOnce = true;
  av_dump_format(ofmt_ctx, 0, "AVIO memory", 1);
  return 0;
}

bool FFmpegMuxer::writePacket(AVPacket* packet, const char* kind) {
  // The delay lists hand packets over in capture order already.
  const int rc = streamMuxingDelayNSec ? av_write_frame(ofmt_ctx, packet) : av_interleaved_write_frame(ofmt_ctx, packet);
  if (rc < 0) {
    CRVNLog(this, format("ERROR: Failed to write a %s packet: %s", kind, errorText(rc).c_str()));
    _muxingFailed = true;
    return false;
  }
  return true;
}

void FFmpegMuxer::muxVideoFrame(PendingVideoFrame frame) {
  if (finalized || !videoStream || _muxingFailed) return;
  if (!isVideoExtraDataSet) {
    setExtradata(videoStream->codecpar, frame.extradata);
    isVideoExtraDataSet = true;
    if (!audioStream || isAudioExtraDataSet) write_header();
  }
  if (!headerWritten) return;
  if (waitForFirstKeyFrameAfterHeaderIsWritten) {
    if (!frame.isKeyframe) return;
    waitForFirstKeyFrameAfterHeaderIsWritten = false;
  }
  if (frame.isKeyframe) {
    keyframePushed = true;
    if (!streamMuxingDelayNSec) scheduleKeyFrameSafetyCheck();
  }
  AVPacket* packet = av_packet_alloc();
  if (!packet || av_new_packet(packet, static_cast<int>(frame.data.size())) < 0) {
    av_packet_free(&packet);
    return;
  }
  std::copy(frame.data.begin(), frame.data.end(), packet->data);
  if (frame.isKeyframe) packet->flags |= AV_PKT_FLAG_KEY;
  const int64_t pts = static_cast<int64_t>(frame.ptsNSec / 1000);
  packet->pts = packet->dts = pts;
  packet->duration = pts - lastPts;
  lastPts = pts;
  packet->stream_index = videoStream->index;
  av_packet_rescale_ts(packet, kVideoTimeBase, videoStream->time_base);
  if (!firstVideoPacketWritten) {
    firstVideoPacketWritten = true;
    _videoTimelineOriginNSec = frame.ptsNSec;
  }
  writePacket(packet, "video");
  av_packet_free(&packet);
}

// The hardware encoder may go long without a key frame (a still screen); a
// receiver that joins then could not start decoding.
void FFmpegMuxer::scheduleKeyFrameSafetyCheck() {
  lastKeyFramePushedTime = currentClock()->now().count();
  inDataQueue->after(kKeyFrameSafetyCheckDelay, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->finalized) return;
    if (currentClock()->now().count() > self->lastKeyFramePushedTime + kKeyFrameSafetyInterval.count())
      self->_forceKeyFrameOnce = true;
  });
}

void FFmpegMuxer::muxAudioDataChunk(PendingAudioChunk chunk) {
  if (finalized || !audioStream || _muxingFailed) return;
  if (!isAudioExtraDataSet) {
    const auto config =
        chunk.audioSpecificConfig.empty() ? audioSpecificConfigFromADTS(chunk.aacData) : chunk.audioSpecificConfig;
    if (!config.empty()) {
      setExtradata(audioStream->codecpar, config);
      isAudioExtraDataSet = true;
      if (isVideoExtraDataSet) write_header();
    }
  }
  if (!headerWritten || waitForFirstKeyFrameAfterHeaderIsWritten) return;
  AVPacket* in = av_packet_alloc();
  AVPacket* out = av_packet_alloc();
  if (in && out && av_new_packet(in, static_cast<int>(chunk.aacData.size())) >= 0) {
    std::copy(chunk.aacData.begin(), chunk.aacData.end(), in->data);
    in->stream_index = audioStream->index;
    in->pts = in->dts = static_cast<int64_t>(static_cast<unsigned __int128>(chunk.ptsNSec) * 44100 / 1000000000);
    in->duration = 1024;
    if (av_bsf_send_packet(avbsctx, in) >= 0 && av_bsf_receive_packet(avbsctx, out) >= 0) {
      // Every AAC access unit is a sync sample.
      out->flags |= AV_PKT_FLAG_KEY;
      out->stream_index = audioStream->index;
      av_packet_rescale_ts(out, kAudioTimeBase, audioStream->time_base);
      writePacket(out, "audio");
    }
  }
  av_packet_free(&in);
  av_packet_free(&out);
}

int FFmpegMuxer::writeCallback(void* opaque, uint8_t* buf, int buf_size) {
  if (!opaque) {
    std::printf("************* ofmt_ctx_stream_callback Call back: opaque == NULL");
    return 1;
  }
  return static_cast<FFmpegMuxer*>(opaque)->processOutputDataStream(
      std::span<const uint8_t>(buf, static_cast<size_t>(buf_size > 0 ? buf_size : 0)));
}

int FFmpegMuxer::processOutputDataStream(std::span<const uint8_t> bytes) {
  ++flushDataCounter;
  fragmentReader.append(bytes);
  const int64_t current = fragmentReader.fragmentCount();
  const int64_t previous = flush_last_fragments_count;
  flush_last_fragments_count = current;
  _fragmentCount = current;

  CMAFFragment record;
  record.startCTS = fragmentReader.trackFragmentStart();
  record.duration = fragmentReader.trackDuration();
  record.sequenceNumber = current;
  record.flags = (keyframePushed ? CMAFFragment::kKeyFrameFlag : 0) +
                 (flushDataCounter < 2 ? CMAFFragment::kInitializationSegmentFlag : 0);
  if (current != previous) keyframePushed = false;
  record.startsWithKeyFrame = flushDataCounter > 1 && fragmentReader.trackFragmentStartsWithSyncSample();

  auto& target = flushDataCounter < 2 ? muxOutInitialSegment : muxOutFragment;
  target.insert(target.end(), bytes.begin(), bytes.end());
  if (current == previous && flushDataCounter > 1) return 0;
  if (flushDataCounter == 0) return 0;
  if (flushDataCounter == 1) {
    record.data = std::move(muxOutInitialSegment);
  } else {
    record.data = std::move(muxOutFragment);
    muxOutFragment = {};
    muxOutFragment.reserve(512000);
  }
  deliverRecord(std::move(record));
  return 0;
}

void FFmpegMuxer::deliverRecord(CMAFFragment record) {
  if (record.flags & CMAFFragment::kInitializationSegmentFlag) {
    initializationRecord = record;
  } else if (consumerWaitsForKeyFrame) {
    if (!record.startsWithKeyFrame) return;  // undecodable for the consumer that just joined
    consumerWaitsForKeyFrame = false;
    setMinimumFragmentDuration(minFragmentDurationUSec);
  }
  ReturnBlock block;
  outDataQueue->sync([&] {
    if (returnBlock) {
      block = std::move(returnBlock);
      returnBlock = nullptr;
      return;
    }
    consumableFragmentData.push_back(std::move(record));
    while (consumableFragmentData.size() > kMaxQueuedFragments) consumableFragmentData.pop_front();
  });
  // A waiting pull is answered on the muxing thread; an empty record is dropped.
  if (block && !record.data.empty())
    block(std::move(record.data), record.startCTS, record.duration, record.sequenceNumber, record.flags);
  else if (block)
    outDataQueue->sync([&] {
      if (!returnBlock) returnBlock = std::move(block);
    });
}

void FFmpegMuxer::returnFragmentsWithBlock(ReturnBlock block) {
  std::optional<CMAFFragment> record;
  ReturnBlock replaced;
  outDataQueue->sync([&] {
    if (!consumableFragmentData.empty()) {
      record = std::move(consumableFragmentData.front());
      consumableFragmentData.pop_front();
      return;
    }
    replaced = std::move(returnBlock);  // released outside the queue, never called
    returnBlock = std::move(block);
  });
  if (record) block(std::move(record->data), record->startCTS, record->duration, record->sequenceNumber, record->flags);
}

void FFmpegMuxer::startNewStream() {
  ReturnBlock replaced;  // released outside the queues, never called
  bool askForKeyFrame = false;
  // On the input queue, so that no record is cut between dropping the queue and waiting for a key frame.
  inDataQueue->sync([&] {
    askForKeyFrame = initializationRecord.has_value() && !finalized;
    outDataQueue->sync([&] {
      replaced = std::move(returnBlock);
      returnBlock = nullptr;
      // Queued records are stale for a consumer that joins now, and most do not begin with a key frame.
      consumableFragmentData.clear();
      if (initializationRecord) consumableFragmentData.push_back(*initializationRecord);
    });
    if (!askForKeyFrame) return;  // the stream has not begun: its first fragment begins with a key frame
    consumerWaitsForKeyFrame = true;
    // The mp4 muxer begins a fragment at a key frame only when the current
    // one is long enough; the key frame asked for must begin one at once.
    setMinimumFragmentDuration(0);
  });
  if (askForKeyFrame) _forceKeyFrameOnce = true;
}

void FFmpegMuxer::setMinimumFragmentDuration(int64_t microseconds) {
  if (ofmt_ctx) av_opt_set_int(ofmt_ctx->priv_data, "min_frag_duration", microseconds, 0);
}

}  // namespace crvn
