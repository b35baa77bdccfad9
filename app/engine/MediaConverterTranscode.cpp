// MediaConverter: the full transcode to H.264 and AAC in MP4.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "app/engine/MediaConverter.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

// The decoder, encoder and filter graph of one decoded input stream.
struct TranscodeStream {
  AVCodecContext* decoder = nullptr;
  AVCodecContext* encoder = nullptr;
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
};

// One transcode: the input (not owned), the output and one entry per input
// stream.
class TranscodeSession {
 public:
  TranscodeSession(MediaConverter& converter, AVFormatContext* input, std::string outputPath)
      : converter_(converter), input_(input), outputPath_(std::move(outputPath)), streams_(input->nb_streams) {}
  ~TranscodeSession() { releaseTranscodeContexts(); }

  bool run();

 private:
  bool openDecoders();
  bool openOutput();
  bool initFilters();
  bool initFilter(TranscodeStream& stream, const AVStream* inStream);
  bool transcodePackets();
  bool decodeAndFilter(unsigned index, const AVPacket* packet);
  // Pushes the frame (none: the end) into the stream's graph and encodes
  // every frame it yields.
  bool filterAndEncodeFrame(AVFrame* frame, unsigned index);
  // Encodes the frame (none: flush) and writes every packet.
  bool encodeAndWriteFrame(AVFrame* frame, unsigned index);
  bool flush();
  void releaseTranscodeContexts();
  void removeOutputFile() const;

  MediaConverter& converter_;
  AVFormatContext* input_;
  std::string outputPath_;
  std::vector<TranscodeStream> streams_;
  AVFormatContext* output_ = nullptr;
  bool fileOpened_ = false;
};

bool TranscodeSession::openDecoders() {
  for (unsigned i = 0; i < input_->nb_streams; ++i) {
    AVStream* stream = input_->streams[i];
    const AVMediaType type = stream->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) continue;
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    streams_[i].decoder = decoder;
    if (!decoder || avcodec_parameters_to_context(decoder, stream->codecpar) < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Failed to open decoder for stream #%u\n", i);
      return false;
    }
    decoder->pkt_timebase = stream->time_base;
    if (type == AVMEDIA_TYPE_VIDEO) decoder->framerate = av_guess_frame_rate(input_, stream, nullptr);
    if (avcodec_open2(decoder, codec, nullptr) < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Failed to open decoder for stream #%u\n", i);
      return false;
    }
  }
  return true;
}

bool TranscodeSession::openOutput() {
  if (avformat_alloc_output_context2(&output_, nullptr, nullptr, outputPath_.c_str()) < 0 || !output_) {
    CRVNLog(&converter_, "FFmpeg ERROR: Could not create output context");
    return false;
  }
  for (unsigned i = 0; i < input_->nb_streams; ++i) {
    AVStream* inStream = input_->streams[i];
    AVStream* outStream = avformat_new_stream(output_, nullptr);
    if (!outStream) {
      CRVNLog(&converter_, "FFmpeg ERROR: Failed allocating output stream");
      return false;
    }
    AVCodecContext* decoder = streams_[i].decoder;
    const AVMediaType type = inStream->codecpar->codec_type;
    if (decoder) {
      const bool isVideo = type == AVMEDIA_TYPE_VIDEO;
      const AVCodec* codec = avcodec_find_encoder(isVideo ? AV_CODEC_ID_H264 : AV_CODEC_ID_AAC);
      AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
      streams_[i].encoder = encoder;
      if (!encoder) {
        av_log(nullptr, AV_LOG_FATAL, "Necessary encoder not found\n");
        return false;
      }
      AVDictionary* options = nullptr;
      if (isVideo) {
        encoder->height = decoder->height;
        encoder->width = decoder->width;
        encoder->sample_aspect_ratio = decoder->sample_aspect_ratio;
        encoder->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : decoder->pix_fmt;
        const AVRational rate = decoder->framerate;
        encoder->time_base = rate.num > 0 && rate.den > 0 ? av_inv_q(rate) : inStream->time_base;
        av_dict_set(&options, "profile", "high", 0);
        av_dict_set(&options, "preset", "ultrafast", 0);
      } else {
        encoder->sample_rate = decoder->sample_rate;
        if (av_channel_layout_copy(&encoder->ch_layout, &decoder->ch_layout) < 0) return false;
        encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : decoder->sample_fmt;
        encoder->time_base = AVRational{1, decoder->sample_rate};
      }
      if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      const int opened = avcodec_open2(encoder, codec, &options);
      av_dict_free(&options);
      if (opened < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot open %s encoder for stream #%u\n", isVideo ? "video" : "audio", i);
        return false;
      }
      if (avcodec_parameters_from_context(outStream->codecpar, encoder) < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to copy encoder parameters to output stream #%u\n", i);
        return false;
      }
      outStream->time_base = encoder->time_base;
    } else if (type == AVMEDIA_TYPE_UNKNOWN) {
      av_log(nullptr, AV_LOG_FATAL, "Elementary stream #%u is of unknown type, cannot proceed\n", i);
      return false;
    } else {
      if (avcodec_parameters_copy(outStream->codecpar, inStream->codecpar) < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Copying stream context failed\n");
        return false;
      }
      outStream->time_base = inStream->time_base;
    }
  }
  av_dump_format(output_, 0, outputPath_.c_str(), 1);

  if (!(output_->oformat->flags & AVFMT_NOFILE)) {
    const std::string url = "file:" + outputPath_;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avio_open2(&output_->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Could not open output file '%s'", outputPath_.c_str());
      CRVNLog(&converter_, format("FFmpeg ERROR: Could not open the output file \"%s\"", outputPath_.c_str()));
      return false;
    }
    fileOpened_ = true;
  }
  if (avformat_write_header(output_, nullptr) < 0) {
    CRVNLog(&converter_, "FFmpeg ERROR: Error occurred when opening the output file");
    return false;
  }
  return true;
}

bool TranscodeSession::initFilter(TranscodeStream& stream, const AVStream* inStream) {
  AVCodecContext* decoder = stream.decoder;
  AVCodecContext* encoder = stream.encoder;
  const bool isVideo = decoder->codec_type == AVMEDIA_TYPE_VIDEO;
  const AVFilter* source = avfilter_get_by_name(isVideo ? "buffer" : "abuffer");
  const AVFilter* sink = avfilter_get_by_name(isVideo ? "buffersink" : "abuffersink");
  stream.graph = avfilter_graph_alloc();
  if (!source || !sink || !stream.graph) return false;

  const AVRational timeBase = inStream->time_base;
  std::string arguments;
  if (isVideo) {
    arguments = format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", decoder->width,
                       decoder->height, decoder->pix_fmt, timeBase.num, timeBase.den,
                       decoder->sample_aspect_ratio.num, decoder->sample_aspect_ratio.den);
  } else {
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&decoder->ch_layout, decoder->ch_layout.nb_channels);
    }
    char layout[64] = {0};
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
      snprintf(layout, sizeof layout, "0x%llx", static_cast<unsigned long long>(decoder->ch_layout.u.mask));
    } else {
      av_channel_layout_describe(&decoder->ch_layout, layout, sizeof layout);
    }
    arguments = format("time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", timeBase.num,
                       timeBase.den, decoder->sample_rate, av_get_sample_fmt_name(decoder->sample_fmt), layout);
  }
  if (avfilter_graph_create_filter(&stream.source, source, "in", arguments.c_str(), nullptr, stream.graph) < 0) {
    av_log(nullptr, AV_LOG_ERROR, "Cannot create buffer source\n");
    return false;
  }
  if (avfilter_graph_create_filter(&stream.sink, sink, "out", nullptr, nullptr, stream.graph) < 0) {
    av_log(nullptr, AV_LOG_ERROR, "Cannot create buffer sink\n");
    return false;
  }
  if (isVideo) {
    if (av_opt_set_bin(stream.sink, "pix_fmts", reinterpret_cast<const uint8_t*>(&encoder->pix_fmt),
                       sizeof(encoder->pix_fmt), AV_OPT_SEARCH_CHILDREN) < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Cannot set output pixel format\n");
      return false;
    }
  } else {
    if (av_opt_set_bin(stream.sink, "sample_fmts", reinterpret_cast<const uint8_t*>(&encoder->sample_fmt),
                       sizeof(encoder->sample_fmt), AV_OPT_SEARCH_CHILDREN) < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Cannot set output sample format\n");
      return false;
    }
    char layout[64] = {0};
    av_channel_layout_describe(&encoder->ch_layout, layout, sizeof layout);
    if (av_opt_set(stream.sink, "ch_layouts", layout, AV_OPT_SEARCH_CHILDREN) < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Cannot set output channel layout\n");
      return false;
    }
    if (av_opt_set_bin(stream.sink, "sample_rates", reinterpret_cast<const uint8_t*>(&encoder->sample_rate),
                       sizeof(encoder->sample_rate), AV_OPT_SEARCH_CHILDREN) < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Cannot set output sample rate\n");
      return false;
    }
  }

  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  bool configured = false;
  if (outputs && inputs) {
    outputs->name = av_strdup("in");
    outputs->filter_ctx = stream.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = stream.sink;
    configured = outputs->name && inputs->name &&
                 avfilter_graph_parse_ptr(stream.graph, isVideo ? "null" : "anull", &inputs, &outputs, nullptr) >= 0 &&
                 avfilter_graph_config(stream.graph, nullptr) >= 0;
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  // The AAC encoder takes frames of exactly its frame size.
  if (configured && !isVideo && !(encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
    av_buffersink_set_frame_size(stream.sink, unsigned(encoder->frame_size));
  }
  return configured;
}

bool TranscodeSession::initFilters() {
  for (unsigned i = 0; i < input_->nb_streams; ++i) {
    if (!streams_[i].decoder) continue;
    if (!initFilter(streams_[i], input_->streams[i])) {
      CRVNLog(&converter_, "FFmpeg ERROR: Failed to initialize the filters");
      return false;
    }
  }
  return true;
}

bool TranscodeSession::encodeAndWriteFrame(AVFrame* frame, unsigned index) {
  AVCodecContext* encoder = streams_[index].encoder;
  if (avcodec_send_frame(encoder, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  bool written = true;
  int received = 0;
  while ((received = avcodec_receive_packet(encoder, packet)) >= 0) {
    packet->stream_index = int(index);
    av_packet_rescale_ts(packet, encoder->time_base, output_->streams[index]->time_base);
    if (av_interleaved_write_frame(output_, packet) < 0) written = false;
  }
  av_packet_free(&packet);
  return written && (received == AVERROR(EAGAIN) || received == AVERROR_EOF);
}

bool TranscodeSession::filterAndEncodeFrame(AVFrame* frame, unsigned index) {
  TranscodeStream& stream = streams_[index];
  if (av_buffersrc_add_frame_flags(stream.source, frame, 0) < 0) return false;
  AVFrame* filtered = av_frame_alloc();
  if (!filtered) return false;
  const AVRational sinkTimeBase = av_buffersink_get_time_base(stream.sink);
  bool encoded = true;
  int pulled = 0;
  while (encoded && (pulled = av_buffersink_get_frame(stream.sink, filtered)) >= 0) {
    if (filtered->pts != AV_NOPTS_VALUE) {
      filtered->pts = av_rescale_q(filtered->pts, sinkTimeBase, stream.encoder->time_base);
    }
    filtered->pict_type = AV_PICTURE_TYPE_NONE;
    encoded = encodeAndWriteFrame(filtered, index);
    av_frame_unref(filtered);
  }
  av_frame_free(&filtered);
  return encoded && (pulled == AVERROR(EAGAIN) || pulled == AVERROR_EOF);
}

bool TranscodeSession::decodeAndFilter(unsigned index, const AVPacket* packet) {
  AVCodecContext* decoder = streams_[index].decoder;
  if (avcodec_send_packet(decoder, packet) < 0) {
    CRVNLog(&converter_, "FFmpeg ERROR: Decoding failed");
    return false;
  }
  AVFrame* frame = av_frame_alloc();
  if (!frame) return false;
  bool ok = true;
  int received = 0;
  while (ok && (received = avcodec_receive_frame(decoder, frame)) >= 0) {
    frame->pts = frame->best_effort_timestamp;
    ok = filterAndEncodeFrame(frame, index);
    if (!ok) CRVNLog(&converter_, "FFmpeg ERROR: Failed to write a transcoded frame");
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
  if (ok && received != AVERROR(EAGAIN) && received != AVERROR_EOF) {
    CRVNLog(&converter_, "FFmpeg ERROR: Decoding failed");
    ok = false;
  }
  return ok;
}

bool TranscodeSession::transcodePackets() {
  double frameRate = 0;
  for (unsigned i = 0; i < input_->nb_streams; ++i) {
    const AVRational rate = input_->streams[i]->avg_frame_rate;
    if (rate.num >= 1 && rate.den >= 1) frameRate = std::max(frameRate, av_q2d(rate));
  }
  CRVNLog(&converter_, format("Transcoding media of duration %lld microseconds, average FPS %f",
                              static_cast<long long>(input_->duration), frameRate));
  const double expectedFrames = frameRate > 0 ? double(input_->duration) / 1e6 * frameRate : 0;
  int64_t framesWritten = 0;
  AVPacket* packet = av_packet_alloc();
  bool success = packet != nullptr;
  while (success && av_read_frame(input_, packet) >= 0) {
    const int index = packet->stream_index;
    if (index < 0 || unsigned(index) >= streams_.size()) {
      av_packet_unref(packet);
      continue;
    }
    AVStream* inStream = input_->streams[index];
    if (streams_[index].decoder) {
      success = decodeAndFilter(unsigned(index), packet);
    } else {
      av_packet_rescale_ts(packet, inStream->time_base, output_->streams[index]->time_base);
      packet->pos = -1;
      if (av_interleaved_write_frame(output_, packet) < 0) {
        CRVNLog(&converter_, "FFmpeg ERROR: Failed to write a remuxed frame");
        success = false;
      }
    }
    av_packet_unref(packet);
    if (success && expectedFrames > 0 && inStream->avg_frame_rate.num >= 1 && inStream->avg_frame_rate.den >= 1) {
      ++framesWritten;
      converter_.currentProgress.set(double(framesWritten) / expectedFrames);
    }
    if (success && converter_.abortOperation.load()) {
      CRVNLog(&converter_, "Transcoding aborted");
      success = false;
    }
  }
  av_packet_free(&packet);
  return success;
}

bool TranscodeSession::flush() {
  bool flushed = true;
  for (unsigned i = 0; i < streams_.size(); ++i) {
    if (!streams_[i].decoder) continue;
    // The frames the decoder still holds, then the end of the stream.
    if (!decodeAndFilter(i, nullptr)) flushed = false;
    if (!filterAndEncodeFrame(nullptr, i)) {
      CRVNLog(&converter_, "FFmpeg ERROR: Flushing filter failed");
      flushed = false;
    }
    if (!encodeAndWriteFrame(nullptr, i)) {
      CRVNLog(&converter_, "FFmpeg ERROR: Flushing encoder failed");
      flushed = false;
    }
  }
  return flushed;
}

bool TranscodeSession::run() {
  if (!openDecoders() || !openOutput() || !initFilters()) {
    converter_.currentProgress.set(0.0);
    releaseTranscodeContexts();
    removeOutputFile();
    return false;
  }
  bool success = transcodePackets();
  if (success) success = flush();
  if (av_write_trailer(output_) < 0) {
    CRVNLog(&converter_, "FFmpeg ERROR: Error occurred when writing the trailer");
    success = false;
  }
  if (fileOpened_ && avio_closep(&output_->pb) < 0) {
    CRVNLog(&converter_, format("FFmpeg ERROR: Could not write the output file %s", outputPath_.c_str()));
    success = false;
  }
  fileOpened_ = false;
  releaseTranscodeContexts();
  converter_.currentProgress.set(1.0);
  if (!success) removeOutputFile();
  return success;
}

void TranscodeSession::releaseTranscodeContexts() {
  for (TranscodeStream& stream : streams_) {
    avcodec_free_context(&stream.decoder);
    avcodec_free_context(&stream.encoder);
    avfilter_graph_free(&stream.graph);
    stream.source = stream.sink = nullptr;
  }
  if (output_) {
    if (fileOpened_) avio_closep(&output_->pb);
    fileOpened_ = false;
    avformat_free_context(output_);
    output_ = nullptr;
  }
}

void TranscodeSession::removeOutputFile() const {
  struct stat info {};
  if (lstat(outputPath_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(outputPath_.c_str());
}

}  // namespace

bool MediaConverter::transcodeFileAtPath(const std::string& path, const std::string& toMP4AtPath) {
  return convertFile(path, [&](AVFormatContext* input) {
    TranscodeSession session(*this, input, toMP4AtPath);
    return session.run();
  });
}

}  // namespace crvn
