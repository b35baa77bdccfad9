#include "app/engine/MediaConverter.h"

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "app/engine/CurrentDeviceCodecSupport.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

struct CodecEntry {
  int32_t number;
  const char* name;
};

bool isPCM(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }

CodecEntry videoCodec(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_H263: return {1, "H.263"};
    case AV_CODEC_ID_H264: return {2, "H.264"};
    case AV_CODEC_ID_HEVC: return {3, "HEVC"};
    case AV_CODEC_ID_MPEG1VIDEO: return {4, "MPEG-1"};
    case AV_CODEC_ID_MPEG2VIDEO: return {5, "MPEG-2"};
    case AV_CODEC_ID_MPEG4: return {6, "MPEG-4"};
    case AV_CODEC_ID_VP6:
    case AV_CODEC_ID_VP6F:
    case AV_CODEC_ID_VP6A: return {7, "VP6"};
    case AV_CODEC_ID_VP8: return {8, "VP8"};
    case AV_CODEC_ID_VP9: return {9, "VP9"};
    case AV_CODEC_ID_VC1: return {10, "VC-1"};
    case AV_CODEC_ID_MSMPEG4V3: return {11, "MSMPEG4V3"};
    case AV_CODEC_ID_RV40: return {12, "RV40"};
    default: return {0, nullptr};
  }
}

CodecEntry audioCodec(AVCodecID id) {
  if (isPCM(id)) return {17, "PCM"};
  switch (id) {
    case AV_CODEC_ID_AAC: return {13, "AAC"};
    case AV_CODEC_ID_MP3: return {14, "MP3"};
    case AV_CODEC_ID_AC3: return {15, "AC-3"};
    case AV_CODEC_ID_MP2: return {16, "MP2"};
    case AV_CODEC_ID_VORBIS: return {18, "Vorbis"};
    case AV_CODEC_ID_WMAV1: return {19, "WMAV1"};
    case AV_CODEC_ID_WMAV2: return {20, "WMAV2"};
    case AV_CODEC_ID_DTS: return {21, "DTS"};
    case AV_CODEC_ID_FLAC: return {22, "FLAC"};
    case AV_CODEC_ID_SPEEX: return {23, "Speex"};
    case AV_CODEC_ID_COOK: return {24, "Cook"};
    case AV_CODEC_ID_AMR_NB:
    case AV_CODEC_ID_AMR_WB: return {25, "AMR"};
    default: return {0, nullptr};
  }
}

CodecEntry codecEntry(const AVStream* stream) {
  const AVCodecParameters* parameters = stream->codecpar;
  if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) return videoCodec(parameters->codec_id);
  if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) return audioCodec(parameters->codec_id);
  return {0, nullptr};
}

const char* orNull(const char* text) { return text ? text : "(null)"; }

// The stream as the user may know it: its kind, number and codec, with the
// picture's size and rate for a video stream.
std::string streamDescription(const AVStream* stream, unsigned index) {
  const AVCodecParameters* parameters = stream->codecpar;
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
  const char* codec =
      descriptor && descriptor->long_name ? descriptor->long_name : avcodec_get_name(parameters->codec_id);
  if (parameters->codec_type != AVMEDIA_TYPE_VIDEO) return format("the audio stream %u (%s)", index, codec);
  const AVRational rate = stream->r_frame_rate;
  const double fps = rate.den != 0 ? double(rate.num) / double(rate.den) : 0.0;
  return format("the video stream %u (%s, %dx%d, %.2f frames per second)", index, codec, parameters->width,
                parameters->height, fps);
}

}  // namespace

MediaConverter& MediaConverter::sharedInstance() {
  static MediaConverter* instance = new MediaConverter();
  return *instance;
}

void MediaConverter::setCodecSupport(std::shared_ptr<CurrentDeviceCodecSupport> codecSupport) {
  std::lock_guard lock(codecSupportMutex_);
  codecSupport_ = std::move(codecSupport);
}

bool MediaConverter::isStreamSupported(const AVStream* stream) {
  const CodecEntry entry = codecEntry(stream);
  const bool isVideo = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  if (entry.number != 0) {
    CRVNLog(nullptr, format("isStreamSupported: %s stream codec is %s", isVideo ? "Video" : "Audio", entry.name));
  }
  const AVRational rate = stream->r_frame_rate;
  const float videoFPS = isVideo && rate.den != 0 ? float(rate.num) / float(rate.den) : 0.0f;
  const int32_t height = stream->codecpar->height;
  CRVNLog(nullptr, format("isStreamSupported: codec = %d, videoFPS = %.2f, height = %d", entry.number,
                          double(videoFPS), height));
  std::shared_ptr<CurrentDeviceCodecSupport> codecSupport;
  {
    std::lock_guard lock(codecSupportMutex_);
    codecSupport = codecSupport_;
  }
  return codecSupport && codecSupport->doesCurrentDeviceSupportCodec(entry.number, videoFPS, height);
}

AVFormatContext* MediaConverter::openInputFile(const std::string& path) {
  // A bare path is a URL to FFmpeg ("concat:", "subfile,", "http:"): the
  // "file:" prefix and the whitelist make every path a plain file name.
  const std::string url = "file:" + path;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* input = nullptr;
  const int opened = avformat_open_input(&input, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    CRVNLog(this, format("FFmpeg ERROR: Could not open the input file \"%s\"", path.c_str()));
    return nullptr;
  }
  if (avformat_find_stream_info(input, nullptr) < 0) {
    CRVNLog(this, "FFmpeg ERROR: Failed to retrieve input stream information");
    avformat_close_input(&input);
    return nullptr;
  }
  return input;
}

bool MediaConverter::convertFile(const std::string& path, const std::function<bool(AVFormatContext*)>& step) {
  isConvertingMedia_ = true;
  abortOperation = false;
  currentProgress.set(0.0);
  AVFormatContext* input = openInputFile(path);
  bool success = false;
  if (input) {
    av_dump_format(input, 0, path.c_str(), 0);
    success = step(input);
    avformat_close_input(&input);
  }
  isConvertingMedia_ = false;
  return success;
}

void MediaConverter::checkFile(const std::string& path, bool& isVideoFile, bool& isSupported,
                               int64_t& duration, bool& is4KContent, bool& hasAudioStream,
                               std::string* refusal) {
  isVideoFile = false;
  isSupported = false;
  is4KContent = false;
  hasAudioStream = false;
  if (refusal) *refusal = "The file cannot be read as a media file.";
  AVFormatContext* input = openInputFile(path);
  if (!input) return;

  bool isAudioSupported = false;
  bool isVideoSupported = false;
  std::vector<std::string> unplayable;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* stream = input->streams[i];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
      hasAudioStream = true;
      if (isStreamSupported(stream)) {
        isAudioSupported = true;
        CRVNLog(this, "Check video file: Audio stream is supported");
      } else {
        unplayable.push_back(streamDescription(stream, i));
        CRVNLog(this, "Check video file: Audio stream is NOT supported");
      }
    } else if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
      isVideoFile = true;
      if (parameters->height > 1080) is4KContent = true;
      if (isStreamSupported(stream)) {
        duration = input->duration;
        isVideoSupported = true;
        CRVNLog(this, format("Check video file: Video stream is supported. Width: %d, height: %d, duration: %lld",
                             parameters->width, parameters->height, static_cast<long long>(duration)));
      } else {
        unplayable.push_back(streamDescription(stream, i));
        CRVNLog(this, "Check video file: Video stream is NOT supported");
      }
    }
  }

  if (!isVideoFile) {
    isSupported = isAudioSupported;
    CRVNLog(this, format("Check video file:  isVideoFile = NO, isSupported = %d, isAudioSupported = %d",
                         isSupported, isAudioSupported));
  } else {
    isSupported = isVideoSupported && (!hasAudioStream || isAudioSupported);
    CRVNLog(this, format("Check video file:  isVideoFile = YES, isSupported = %d, isVideoSupported = %d, "
                         "hasAudioStream = %d, isAudioSupported = %d",
                         isSupported, isVideoSupported, hasAudioStream, isAudioSupported));
  }
  if (refusal) {
    refusal->clear();
    if (!isSupported && !isVideoFile && !hasAudioStream)
      *refusal = "The file has neither a video nor an audio stream.";
    for (size_t i = 0; !isSupported && i < unplayable.size(); ++i) {
      *refusal += (i == 0 ? "The TV cannot play " : ", nor ") + unplayable[i];
      if (i + 1 == unplayable.size()) *refusal += ".";
    }
  }

  const AVInputFormat* inputFormat = input->iformat;
  CRVNLog(this, format("A comma separated list of short names for the format: \"%s\"", orNull(inputFormat->name)));
  CRVNLog(this, format("Descriptive name for the format, meant to be more human-readable than name: \"%s\"",
                       orNull(inputFormat->long_name)));
  CRVNLog(this, format("Comma-separated list of mime types: \"%s\"", orNull(inputFormat->mime_type)));
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(input->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    CRVNLog(this, format("%s=%s\n", entry->key, entry->value));
  }
  avformat_close_input(&input);
}

AVStream* MediaConverter::addSilentAudioStreamTo(AVFormatContext* context, int /*atIndex*/) {
  if (!avcodec_find_encoder(AV_CODEC_ID_AAC)) return nullptr;
  AVStream* stream = avformat_new_stream(context, nullptr);
  if (!stream) return nullptr;
  AVCodecParameters* parameters = stream->codecpar;
  parameters->codec_type = AVMEDIA_TYPE_AUDIO;
  parameters->codec_id = AV_CODEC_ID_AAC;
  parameters->sample_rate = 44100;
  parameters->format = AV_SAMPLE_FMT_FLTP;
  parameters->frame_size = 1024;
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (av_channel_layout_copy(&parameters->ch_layout, &stereo) < 0) return nullptr;
  // The AudioSpecificConfig of AAC LC, 44.1 kHz, two channels, so that a
  // player can decode the track's raw frames.
  static constexpr uint8_t kAudioSpecificConfig[] = {0x12, 0x10};
  parameters->extradata =
      static_cast<uint8_t*>(av_mallocz(sizeof(kAudioSpecificConfig) + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!parameters->extradata) return nullptr;
  std::copy(std::begin(kAudioSpecificConfig), std::end(kAudioSpecificConfig), parameters->extradata);
  parameters->extradata_size = sizeof(kAudioSpecificConfig);
  stream->time_base = AVRational{1, 44100};
  return stream;
}

}  // namespace crvn
