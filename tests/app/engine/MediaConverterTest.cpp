#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "app/engine/CurrentDeviceCodecSupport.h"
#include "app/engine/MediaConverter.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"

extern "C" {
#include <libavformat/avformat.h>
}

using namespace crvn;
namespace fs = std::filesystem;

namespace {

// Plays H.264 video and AAC audio only, and records the questions asked.
class FakeCodecSupport final : public CurrentDeviceCodecSupport {
 public:
  explicit FakeCodecSupport(std::set<int32_t> playable) : playable_(std::move(playable)) {}
  bool doesCurrentDeviceSupportCodec(int32_t codec, float fps, int32_t height) override {
    questions.push_back({codec, fps, height});
    return playable_.count(codec) > 0;
  }
  struct Question {
    int32_t codec;
    float fps;
    int32_t height;
  };
  std::vector<Question> questions;

 private:
  std::set<int32_t> playable_;
};

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Makes a media file with the ffmpeg command line.
void makeMedia(const fs::path& path, const std::string& arguments) {
  int status = -1;
  test::commandOutput("ffmpeg -nostdin -v error -y " + arguments + " " + quoted(path) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << arguments;
  ASSERT_TRUE(fs::exists(path));
}

using Stream = std::map<std::string, std::string>;

std::string field(const Stream& stream, const std::string& key) {
  const auto it = stream.find(key);
  return it == stream.end() ? "" : it->second;
}

// The streams ffprobe reads in a file, in order; empty when it cannot read it.
std::vector<Stream> probeStreams(const fs::path& path) {
  int status = -1;
  const std::string text = test::commandOutput(
      "ffprobe -v error -show_entries stream=codec_type,codec_name,sample_rate,channels,duration "
      "-of compact=p=0 " + quoted(path), &status);
  std::vector<Stream> streams;
  if (status != 0) return streams;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    Stream stream;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|')) {
      const auto eq = field.find('=');
      if (eq != std::string::npos) stream[field.substr(0, eq)] = field.substr(eq + 1);
    }
    if (!stream.empty()) streams.push_back(stream);
  }
  return streams;
}

// True when every audio frame of the file decodes without an error.
bool audioDecodesCleanly(const fs::path& path) {
  int status = -1;
  const std::string errors =
      test::commandOutput("ffmpeg -nostdin -v error -i " + quoted(path) + " -map 0:a -f null - 2>&1", &status);
  return status == 0 && errors.empty();
}

constexpr const char* kVideo = "-f lavfi -i testsrc=size=320x240:rate=25 ";
constexpr const char* kSound = "-f lavfi -i sine=frequency=440:sample_rate=48000 ";

class MediaConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    codecSupport = std::make_shared<FakeCodecSupport>(std::set<int32_t>{2, 13});
    MediaConverter::sharedInstance().setCodecSupport(codecSupport);
  }
  void TearDown() override { MediaConverter::sharedInstance().setCodecSupport(nullptr); }

  MediaConverter& converter = MediaConverter::sharedInstance();
  std::shared_ptr<FakeCodecSupport> codecSupport;
  test::TempDir dir;
};

}  // namespace

TEST_F(MediaConverterTest, RemuxKeepsPlayableStreamsAndAddsSilenceWhereNoSoundIsKept) {
  struct Case {
    const char* name;
    const char* ffmpegArguments;
    const char* inputName;
    std::vector<std::string> outputStreams;  // "type/codec/sample rate"
    bool silentTrack;
  };
  const Case cases[] = {
      {"MKV with sound", "-t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac", "sound.mkv",
       {"video/h264/", "audio/aac/48000"}, false},
      {"MP4 without sound", "-t 2 -c:v libx264 -pix_fmt yuv420p", "silent.mp4",
       {"video/h264/", "audio/aac/44100"}, true},
      {"MKV whose sound the table refuses (FLAC)", "-t 2 -c:v libx264 -pix_fmt yuv420p -c:a flac", "flac.mkv",
       {"video/h264/", "audio/aac/44100"}, true},
      {"MKV whose video the table refuses (MPEG-4)", "-t 2 -c:v mpeg4 -c:a aac", "mpeg4.mkv",
       {"audio/aac/48000"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir.path() / c.inputName;
    const bool withSound = std::string(c.ffmpegArguments).find("-c:a") != std::string::npos;
    makeMedia(input, std::string(kVideo) + (withSound ? kSound : "") + c.ffmpegArguments);
    const fs::path output = dir.path() / (std::string(c.inputName) + ".mp4");

    std::vector<double> progress;
    converter.currentProgress.observe(this, [&](const double&, const double& now) { progress.push_back(now); });
    EXPECT_TRUE(converter.remuxFileAtPath(input.string(), output.string()));
    converter.currentProgress.removeObserver(this);
    EXPECT_FALSE(converter.isConvertingMedia());
    EXPECT_EQ(converter.currentProgress.get(), 1.0);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    const auto streams = probeStreams(output);
    std::vector<std::string> found;
    for (const auto& s : streams) found.push_back(field(s, "codec_type") + "/" + field(s, "codec_name") + "/" + field(s, "sample_rate"));
    EXPECT_EQ(found, c.outputStreams);
    if (c.silentTrack) {
      ASSERT_EQ(streams.size(), 2u);
      EXPECT_EQ(field(streams[1], "channels"), "2");
      // The silence runs up to the last video timestamp: as long as the video
      // within one video frame and one AAC frame.
      const double video = std::atof(field(streams[0], "duration").c_str());
      const double audio = std::atof(field(streams[1], "duration").c_str());
      EXPECT_NEAR(audio, video, 0.04 + 1024.0 / 44100) << "video " << video << " audio " << audio;
    }
    EXPECT_TRUE(audioDecodesCleanly(output));
  }
}

TEST_F(MediaConverterTest, CheckFileReportsStreamsSupportAndSize) {
  struct Case {
    const char* name;
    std::string ffmpegArguments;
    const char* inputName;
    bool isVideoFile, isSupported, is4KContent, hasAudioStream, durationWritten;
  };
  const Case cases[] = {
      {"H.264 and AAC", std::string(kVideo) + kSound + "-t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac", "a.mkv",
       true, true, false, true, true},
      {"H.264 without sound", std::string(kVideo) + "-t 2 -c:v libx264 -pix_fmt yuv420p", "b.mp4",
       true, true, false, false, true},
      {"refused sound", std::string(kVideo) + kSound + "-t 2 -c:v libx264 -pix_fmt yuv420p -c:a flac", "c.mkv",
       true, false, false, true, true},
      {"refused video", std::string(kVideo) + kSound + "-t 2 -c:v mpeg4 -c:a aac", "d.mkv",
       true, false, false, true, false},
      {"taller than 1080 lines, whatever the codec",
       "-f lavfi -i testsrc=size=64x1088:rate=5 -t 1 -c:v mpeg4", "e.mkv", true, false, true, false, false},
      {"sound only", std::string(kSound) + "-t 1 -c:a aac", "f.m4a", false, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir.path() / c.inputName;
    makeMedia(input, c.ffmpegArguments);
    bool isVideoFile = true, isSupported = true, is4KContent = true, hasAudioStream = true;
    int64_t duration = -7;
    converter.checkFile(input.string(), isVideoFile, isSupported, duration, is4KContent, hasAudioStream);
    EXPECT_EQ(isVideoFile, c.isVideoFile);
    EXPECT_EQ(isSupported, c.isSupported);
    EXPECT_EQ(is4KContent, c.is4KContent);
    EXPECT_EQ(hasAudioStream, c.hasAudioStream);
    if (c.durationWritten)
      EXPECT_NEAR(double(duration), 2e6, 1e5);
    else
      EXPECT_EQ(duration, -7);
  }
}

TEST_F(MediaConverterTest, TheDeviceIsAskedWithCodecNumberFrameRateAndHeight) {
  const fs::path input = dir.path() / "in.mkv";
  makeMedia(input, std::string(kVideo) + kSound + "-t 1 -c:v libx264 -pix_fmt yuv420p -c:a libmp3lame");
  bool v, s, k, a;
  int64_t d = 0;
  converter.checkFile(input.string(), v, s, d, k, a);
  ASSERT_EQ(codecSupport->questions.size(), 2u);
  EXPECT_EQ(codecSupport->questions[0].codec, 2);
  EXPECT_FLOAT_EQ(codecSupport->questions[0].fps, 25.0f);
  EXPECT_EQ(codecSupport->questions[0].height, 240);
  EXPECT_EQ(codecSupport->questions[1].codec, 14);
  EXPECT_EQ(codecSupport->questions[1].fps, 0.0f);
  EXPECT_FALSE(s);  // MP3 is not in the fake's table
}

TEST_F(MediaConverterTest, PathsThatLookLikeFFmpegProtocolsAreFileNames) {
  const fs::path clip = dir.path() / "clip.mkv";
  makeMedia(clip, std::string(kVideo) + "-t 1 -c:v libx264 -pix_fmt yuv420p");
  const std::string paths[] = {
      "concat:" + clip.string() + "|" + clip.string(),
      "subfile,,start,0,end,10,,:" + clip.string(),
      "subfile,,start,0,end,10,,:/etc/passwd",
      "pipe:0",
      "http://127.0.0.1:9/clip.mkv",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    bool v = true, s = true, k = true, a = true;
    int64_t d = -1;
    converter.checkFile(path, v, s, d, k, a);
    EXPECT_FALSE(v || s || k || a);
    const fs::path output = dir.path() / "out.mp4";
    EXPECT_FALSE(converter.remuxFileAtPath(path, output.string()));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(converter.isConvertingMedia());
    EXPECT_EQ(converter.currentProgress.get(), 0.0);
  }
  // A file that really carries such a name opens as that file.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const std::string oddName = "concat:clip.mkv|clip.mkv";
  fs::copy_file(clip, dir.path() / oddName);
  bool v = false, s = false, k = false, a = false;
  int64_t d = 0;
  converter.checkFile(oddName, v, s, d, k, a);
  EXPECT_TRUE(v);
  EXPECT_TRUE(s);
  EXPECT_TRUE(converter.remuxFileAtPath(oddName, (dir.path() / "odd.mp4").string()));
  EXPECT_EQ(probeStreams(dir.path() / "odd.mp4").size(), 2u);
}

TEST_F(MediaConverterTest, SilenceOfAFileWhoseTimestampsStartLateStartsWithTheVideo) {
  const fs::path input = dir.path() / "late.ts";
  makeMedia(input, std::string(kVideo) + "-t 1 -c:v libx264 -pix_fmt yuv420p -output_ts_offset 5000");
  const fs::path output = dir.path() / "late.mp4";
  EXPECT_TRUE(converter.remuxFileAtPath(input.string(), output.string()));
  // One second of video takes about 43 frames of silence, not 5,000 s of it.
  int status = -1;
  const std::string count = test::commandOutput(
      "ffprobe -v error -select_streams a -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
          quoted(output),
      &status);
  ASSERT_EQ(status, 0);
  EXPECT_GT(std::atoi(count.c_str()), 30);
  EXPECT_LT(std::atoi(count.c_str()), 60);
  EXPECT_TRUE(audioDecodesCleanly(output));
}

TEST_F(MediaConverterTest, AnAbortedRemuxLeavesNoOutput) {
  const fs::path input = dir.path() / "in.mkv";
  makeMedia(input, std::string(kVideo) + kSound + "-t 4 -c:v libx264 -pix_fmt yuv420p -c:a aac");
  const fs::path output = dir.path() / "out.mp4";
  int progressReports = 0;
  converter.currentProgress.observe(this, [&](const double&, const double& now) {
    if (now > 0 && now < 1) {
      ++progressReports;
      converter.abortOperation = true;
    }
  });
  EXPECT_FALSE(converter.remuxFileAtPath(input.string(), output.string()));
  converter.currentProgress.removeObserver(this);
  EXPECT_EQ(progressReports, 1);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(converter.isConvertingMedia());
  // The next remux starts with the flag cleared.
  EXPECT_TRUE(converter.remuxFileAtPath(input.string(), output.string()));
  EXPECT_EQ(probeStreams(output).size(), 2u);
}

TEST_F(MediaConverterTest, AFailedRemuxLeavesNoOutput) {
  const fs::path input = dir.path() / "in.mkv";
  makeMedia(input, "-f lavfi -i testsrc=size=640x480:rate=25 -vf noise=alls=100:allf=t -t 2 -c:v libx264 "
                   "-pix_fmt yuv420p -crf 10");
  ASSERT_GT(fs::file_size(input), 200000u);

  // No folder for the output.
  EXPECT_FALSE(converter.remuxFileAtPath(input.string(), (dir.path() / "missing" / "out.mp4").string()));
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  EXPECT_EQ(converter.currentProgress.get(), 0.0);

  // The disk fills up while the packets are written: files may grow to 64 KB.
  const fs::path output = dir.path() / "out.mp4";
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = old;
  limit.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool result = converter.remuxFileAtPath(input.string(), output.string());
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(result);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(converter.isConvertingMedia());

  // A link at the output path that fails to take the data is not followed
  // into a removal: the link goes, what it points at stays.
  const fs::path link = dir.path() / "full.mp4";
  fs::create_symlink("/dev/full", link);
  EXPECT_FALSE(converter.remuxFileAtPath(input.string(), link.string()));
  EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST_F(MediaConverterTest, TranscodeMakesH264AndAacOfAnyPlayableInput) {
  struct Case {
    const char* name;
    std::string ffmpegArguments;
    const char* inputName;
    std::vector<std::string> outputStreams;  // "type/codec"
  };
  const Case cases[] = {
      {"MPEG-4 video and FLAC sound", std::string(kVideo) + kSound + "-t 2 -c:v mpeg4 -c:a flac", "a.mkv",
       {"video/h264", "audio/aac"}},
      {"H.264 without sound", std::string(kVideo) + "-t 2 -c:v libx264 -pix_fmt yuv420p", "b.mp4", {"video/h264"}},
      {"VP9 video and MP3 sound", std::string(kVideo) + kSound + "-t 2 -c:v libvpx-vp9 -deadline realtime -c:a libmp3lame",
       "c.mkv", {"video/h264", "audio/aac"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir.path() / c.inputName;
    makeMedia(input, c.ffmpegArguments);
    const fs::path output = dir.path() / (std::string(c.inputName) + ".mp4");
    EXPECT_TRUE(converter.transcodeFileAtPath(input.string(), output.string()));
    EXPECT_FALSE(converter.isConvertingMedia());
    EXPECT_EQ(converter.currentProgress.get(), 1.0);
    const auto streams = probeStreams(output);
    std::vector<std::string> found;
    for (const auto& s : streams) found.push_back(field(s, "codec_type") + "/" + field(s, "codec_name"));
    EXPECT_EQ(found, c.outputStreams);
    for (const auto& s : streams) {
      EXPECT_NEAR(std::atof(field(s, "duration").c_str()), 2.0, 0.1) << field(s, "codec_type");
    }
    int status = -1;
    const std::string errors =
        test::commandOutput("ffmpeg -nostdin -v error -i " + quoted(output) + " -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "");
  }
}

TEST_F(MediaConverterTest, AnAbortedOrRefusedTranscodeLeavesNoOutput) {
  const fs::path input = dir.path() / "in.mkv";
  makeMedia(input, std::string(kVideo) + kSound + "-t 4 -c:v mpeg4 -c:a aac");
  const fs::path output = dir.path() / "out.mp4";
  converter.currentProgress.observe(this, [&](const double&, const double& now) {
    if (now > 0 && now < 1) converter.abortOperation = true;
  });
  EXPECT_FALSE(converter.transcodeFileAtPath(input.string(), output.string()));
  converter.currentProgress.removeObserver(this);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(converter.isConvertingMedia());

  EXPECT_FALSE(converter.transcodeFileAtPath("concat:" + input.string() + "|" + input.string(), output.string()));
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(converter.currentProgress.get(), 0.0);
}
