// MediaConverter: the stream-copy remux to MP4.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "app/engine/MediaConverter.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

constexpr AVRational kSilentTimeBase{1, 44100};
constexpr int64_t kSilentFrameSamples = 1024;
// One raw AAC LC frame of silence for two channels, 1024 samples.
constexpr uint8_t kSilentFrame[] = {0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C};
// At most this much silence follows one video packet: a jump in the video
// timestamps leaves a gap in the silent track rather than hours of frames.
constexpr int64_t kMaxSilentGapSamples = 10 * 44100;

// The output of one remux: its context, and its file while it is open.
struct RemuxOutput {
  AVFormatContext* context = nullptr;
  std::string path;
  bool fileOpened = false;

  // Closes the file; false when its last bytes could not be written.
  bool close() {
    bool closed = true;
    if (context && fileOpened) closed = avio_closep(&context->pb) >= 0;
    fileOpened = false;
    return closed;
  }
  // A partial output is removed; only a regular file is, never what a link
  // or a device node at the path stands for.
  void removeFile() const {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
  }
  ~RemuxOutput() {
    close();
    avformat_free_context(context);
  }
};

bool hasAverageFrameRate(const AVStream* stream) {
  return stream->avg_frame_rate.num >= 1 && stream->avg_frame_rate.den >= 1;
}

}  // namespace

bool MediaConverter::remuxFileAtPath(const std::string& path, const std::string& toMP4AtPath) {
  return convertFile(path, [&](AVFormatContext* input) { return remuxOpenedInput(input, toMP4AtPath); });
}

bool MediaConverter::remuxOpenedInput(AVFormatContext* input, const std::string& outputPath) {
  RemuxOutput output;
  output.path = outputPath;
  if (avformat_alloc_output_context2(&output.context, nullptr, nullptr, outputPath.c_str()) < 0 || !output.context) {
    CRVNLog(this, "FFmpeg ERROR: Could not create output context");
    return false;
  }
  AVFormatContext* out = output.context;

  // The stream map: the output index of each input stream, or -1.
  std::vector<int> streamMap(input->nb_streams, -1);
  bool keepsAudio = false;
  double frameRate = 0;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream* inStream = input->streams[i];
    if (!isStreamSupported(inStream)) continue;
    AVStream* outStream = avformat_new_stream(out, nullptr);
    if (!outStream) {
      CRVNLog(this, "FFmpeg ERROR: Failed allocating output stream");
      return false;
    }
    if (avcodec_parameters_copy(outStream->codecpar, inStream->codecpar) < 0) {
      CRVNLog(this, "FFmpeg ERROR: Failed to copy context from input to output stream codec context");
      return false;
    }
    av_dict_copy(&outStream->metadata, inStream->metadata, 0);
    for (int s = 0; s < inStream->nb_side_data; ++s) {
      const AVPacketSideData& sideData = inStream->side_data[s];
      uint8_t* copy = av_stream_new_side_data(outStream, sideData.type, sideData.size);
      if (copy) std::copy(sideData.data, sideData.data + sideData.size, copy);
    }
    outStream->codecpar->codec_tag = 0;
    streamMap[i] = outStream->index;
    if (inStream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) keepsAudio = true;
    if (hasAverageFrameRate(inStream)) frameRate = std::max(frameRate, av_q2d(inStream->avg_frame_rate));
  }

  AVStream* silentStream = nullptr;
  if (!keepsAudio) {
    silentStream = addSilentAudioStreamTo(out, int(out->nb_streams));
    if (!silentStream) {
      CRVNLog(this, "FFmpeg ERROR: Failed adding the silent AAC audio output stream");
      return false;
    }
  }

  av_dump_format(out, 0, outputPath.c_str(), 1);
  if (!(out->oformat->flags & AVFMT_NOFILE)) {
    const std::string url = "file:" + outputPath;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avio_open2(&out->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
      CRVNLog(this, format("FFmpeg ERROR: Could not open the output file %s", outputPath.c_str()));
      return false;
    }
    output.fileOpened = true;
  }
  if (avformat_write_header(out, nullptr) < 0) {
    CRVNLog(this, "FFmpeg ERROR: Error occurred when opening the output file");
    output.close();
    output.removeFile();
    return false;
  }
  CRVNLog(this, format("Remuxing media of duration %lld microseconds, average FPS %f",
                       static_cast<long long>(input->duration), frameRate));

  const double expectedFrames = frameRate > 0 ? double(input->duration) / 1e6 * frameRate : 0;
  int64_t framesWritten = 0;
  // The silent track starts at the first video timestamp, not at zero.
  std::optional<int64_t> silentClock;
  AVPacket* packet = av_packet_alloc();
  AVPacket* silentPacket = av_packet_alloc();
  bool success = packet && silentPacket;
  while (packet && silentPacket && av_read_frame(input, packet) >= 0) {
    const int inIndex = packet->stream_index;
    if (inIndex < 0 || size_t(inIndex) >= streamMap.size() || streamMap[inIndex] < 0) {
      av_packet_unref(packet);
      continue;
    }
    AVStream* inStream = input->streams[inIndex];
    const bool isVideo = inStream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (silentStream && !isVideo) {
      av_packet_unref(packet);
      continue;
    }
    AVStream* outStream = out->streams[streamMap[inIndex]];
    packet->stream_index = streamMap[inIndex];
    av_packet_rescale_ts(packet, inStream->time_base, outStream->time_base);
    packet->pos = -1;
    const int64_t videoPts = packet->pts;
    if (av_interleaved_write_frame(out, packet) < 0) {
      CRVNLog(this, "FFmpeg ERROR: Error muxing packet");
      success = false;
      break;
    }
    // The silent track runs up to the last video timestamp.
    if (silentStream && videoPts != AV_NOPTS_VALUE) {
      const int64_t target = av_rescale_q(videoPts, outStream->time_base, kSilentTimeBase);
      if (!silentClock) silentClock = target;
      *silentClock = std::max(*silentClock, target - kMaxSilentGapSamples);
      while (success && *silentClock < target) {
        if (abortOperation.load()) break;
        if (av_new_packet(silentPacket, sizeof(kSilentFrame)) == 0) {
          std::copy(std::begin(kSilentFrame), std::end(kSilentFrame), silentPacket->data);
          silentPacket->stream_index = silentStream->index;
          silentPacket->flags |= AV_PKT_FLAG_KEY;
          silentPacket->pts = silentPacket->dts = av_rescale_q(*silentClock, kSilentTimeBase, silentStream->time_base);
          silentPacket->duration = av_rescale_q(kSilentFrameSamples, kSilentTimeBase, silentStream->time_base);
        }
        if (!silentPacket->data || av_interleaved_write_frame(out, silentPacket) < 0) {
          CRVNLog(this, "FFmpeg ERROR: Error muxing packet");
          success = false;
        }
        av_packet_unref(silentPacket);
        *silentClock += kSilentFrameSamples;
      }
      if (!success) break;
    }
    if (expectedFrames > 0 && hasAverageFrameRate(inStream)) {
      ++framesWritten;
      currentProgress.set(double(framesWritten) / expectedFrames);
    }
    if (abortOperation.load()) {
      CRVNLog(this, "Remuxing aborted");
      success = false;
      break;
    }
  }
  av_packet_free(&packet);
  av_packet_free(&silentPacket);

  if (av_write_trailer(out) < 0) {
    CRVNLog(this, "FFmpeg ERROR: Error occurred when writing the trailer");
    success = false;
  }
  if (!output.close()) {
    CRVNLog(this, format("FFmpeg ERROR: Could not write the output file %s", outputPath.c_str()));
    success = false;
  }
  currentProgress.set(1.0);
  if (!success) output.removeFile();
  return success;
}

}  // namespace crvn
