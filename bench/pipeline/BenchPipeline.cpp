// Runs the mirroring pipeline headless on an X display (capture, pacing,
// x264, CMAF muxer with silent AAC, fragments pulled as the streaming server
// pulls them) and the ffmpeg command line doing the same job on the same
// display, and prints one row of figures for each and their ratios.
//
//   bench_pipeline --display :99 --seconds 10 [--output stream.mp4]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/CaptureEngine.h"
#include "app/engine/FragmentedMp4Reader.h"
#include "app/engine/MirroringDeviceProfile.h"
#include "bench/pipeline/BenchHost.h"
#include "platform/capture/DisplayList.h"
#include "platform/dispatch/Clock.h"

using namespace crvn;
using WallClock = std::chrono::steady_clock;

namespace {

struct Row {
  double seconds = 0;
  uint64_t captured = 0, encoded = 0, fragments = 0;
  double latencyP50 = -1, latencyP95 = -1;  // seconds; negative: not measured
  double cpuSeconds = 0;
  long peakRSSKiB = 0;
  uint64_t encodedTotal = 0;  // for the CPU time per frame
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * double(values.size() - 1) + 0.5))];
}

double cpuOf(const rusage& usage) {
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One pull: the handler may run after the puller gave up waiting, so it
// holds its own state.
struct Pull {
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
  CMAFFragment record;
};

Row runPipeline(double seconds, const std::string& outputPath) {
  Row row;
  MirroringDeviceProfile::setCurrent({"CAST", true, false});
  auto host = std::make_shared<bench::BenchHost>(DisplayList::mainDisplayID());
  host->self = host;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  auto processor = SampleProcessor::create(host);
  host->setSampleProcessor(processor);
  auto capture = CaptureEngine::create(host);
  if (!capture->startScreenCapture()) {
    std::fprintf(stderr, "bench_pipeline: screen capture failed\n");
    return row;
  }
  processor->setIsDeliveringMediaData(true);

  std::ofstream output;
  if (!outputPath.empty()) output.open(outputPath, std::ios::binary);
  FragmentedMp4Reader reader(1);
  std::vector<double> latencies;
  // Steady-state rates: from the first fragment pulled to the last.
  WallClock::time_point firstPull, lastPull;
  int64_t samplesAtFirstPull = 0;
  const auto start = WallClock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  const uint64_t period = 1000000000ull / std::max<uint32_t>(processor->videoSettings().framesPerSecond, 1);
  while (WallClock::now() < deadline) {
    auto muxer = host->currentFfmpegMuxer();
    if (!muxer) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    auto pull = std::make_shared<Pull>();
    muxer->returnFragmentsWithBlock(
        [pull](std::vector<uint8_t> data, int64_t startCTS, int64_t duration, int64_t sequenceNumber, int64_t flags) {
          std::scoped_lock lock(pull->mutex);
          pull->record = CMAFFragment{std::move(data), startCTS, duration, sequenceNumber, flags};
          pull->answered = true;
          pull->done.notify_all();
        });
    std::unique_lock lock(pull->mutex);
    if (!pull->done.wait_until(lock, deadline, [&] { return pull->answered; })) break;
    const auto& record = pull->record;
    if (record.data.empty()) continue;
    const uint64_t pulledAt = uint64_t(currentClock()->now().count());
    output.write(reinterpret_cast<const char*>(record.data.data()), std::streamsize(record.data.size()));
    reader.append(record.data);
    if (record.flags & CMAFFragment::kInitializationSegmentFlag) continue;
    if (row.fragments++ == 0) {
      firstPull = WallClock::now();
      samplesAtFirstPull = reader.trackSampleCount();
    }
    lastPull = WallClock::now();
    // The newest frame of the fragment: the last sample before the track's end.
    const uint64_t lastCapture = processor->startPlaybackTime() + processor->playbackAccelerationAccumulatedTime() +
                                 uint64_t(record.duration) * 1000 - period;
    if (pulledAt > lastCapture) latencies.push_back(double(pulledAt - lastCapture) / 1e9);
  }
  row.seconds = std::chrono::duration<double>(lastPull - firstPull).count();
  processor->stopOperation();
  capture->stopCapture();
  if (auto muxer = host->currentFfmpegMuxer()) muxer->finilizeFile();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // Captured frames over the whole run; pulled frames and fragments over the
  // steady span (each rate is per second of its own span).
  const double runSeconds = std::chrono::duration<double>(deadline - start).count();
  row.captured = uint64_t(double(host->framesCaptured()) * row.seconds / runSeconds);
  row.encoded = uint64_t(reader.trackSampleCount() - samplesAtFirstPull);
  row.fragments = row.fragments > 0 ? row.fragments - 1 : 0;
  row.encodedTotal = uint64_t(reader.trackSampleCount());
  row.latencyP50 = percentile(latencies, 0.50);
  row.latencyP95 = percentile(latencies, 0.95);
  row.cpuSeconds = cpuOf(after) - cpuOf(before);
  row.peakRSSKiB = after.ru_maxrss;
  return row;
}

Row runFFmpeg(const std::string& display, double seconds, const std::filesystem::path& output) {
  Row row;
  const auto info = DisplayList::displayWithID(DisplayList::mainDisplayID());
  const std::string size = info ? std::to_string(info->width) + "x" + std::to_string(info->height) : "1920x1080";
  const std::string duration = std::to_string(seconds);
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                                   "-f", "x11grab", "-framerate", "30", "-video_size", size, "-i", display,
                                   "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo",
                                   "-t", duration, "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
                                   "-tune", "zerolatency", "-profile:v", "main", "-c:a", "aac", "-f", "mp4",
                                   "-movflags", "empty_moov+frag_keyframe+default_base_moof", "-frag_duration",
                                   "200000", "-min_frag_duration", "150000", output.string()};
  const auto start = WallClock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  if (pid < 0) return row;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  row.seconds = std::chrono::duration<double>(WallClock::now() - start).count();
  std::ifstream in(output, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  FragmentedMp4Reader reader(1);
  reader.append(bytes);
  row.encoded = row.captured = row.encodedTotal = uint64_t(reader.trackSampleCount());
  row.fragments = uint64_t(reader.fragmentCount());
  row.cpuSeconds = cpuOf(usage);
  row.peakRSSKiB = usage.ru_maxrss;
  return row;
}

void printRow(const char* name, const Row& r) {
  const double s = r.seconds > 0 ? r.seconds : 1;
  std::printf("%-10s %9.1f %9.1f %10.2f %9.3f %9.3f %12.5f %10.1f\n", name, double(r.captured) / s,
              double(r.encoded) / s, double(r.fragments) / s, r.latencyP50, r.latencyP95,
              r.encodedTotal ? r.cpuSeconds / double(r.encodedTotal) : 0.0, double(r.peakRSSKiB) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  std::string display = ":99", outputPath;
  double seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--display") display = argv[i + 1];
    else if (flag == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (flag == "--output") outputPath = argv[i + 1];
  }
  setenv("DISPLAY", display.c_str(), 1);
  // Settings and logs go to a private home, not the user's.
  char home[] = "/tmp/bench-pipeline-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("HOME", home, 1);
  setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
  setenv("XDG_STATE_HOME", (std::string(home) + "/.local/state").c_str(), 1);
  setenv("XDG_DATA_HOME", (std::string(home) + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), 1);

  const Row ours = runPipeline(seconds, outputPath);
  const Row reference = runFFmpeg(display, seconds, std::filesystem::path(home) / "ffmpeg.mp4");
  std::filesystem::remove_all(home);

  std::printf("\n%-10s %9s %9s %10s %9s %9s %12s %10s\n", "", "capt/s", "enc/s", "frag/s", "lat p50", "lat p95",
              "cpu s/frame", "peak MiB");
  printRow("pipeline", ours);
  printRow("ffmpeg", reference);
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  const double so = ours.seconds > 0 ? ours.seconds : 1, sr = reference.seconds > 0 ? reference.seconds : 1;
  std::printf("%-10s %9.2f %9.2f %10.2f %9s %9s %12.2f %10.2f\n", "ratio", ratio(ours.captured / so, reference.captured / sr),
              ratio(ours.encoded / so, reference.encoded / sr), ratio(ours.fragments / so, reference.fragments / sr), "-",
              "-",
              ratio(ours.encodedTotal ? ours.cpuSeconds / double(ours.encodedTotal) : 0,
                    reference.encodedTotal ? reference.cpuSeconds / double(reference.encodedTotal) : 0),
              ratio(double(ours.peakRSSKiB), double(reference.peakRSSKiB)));
  return ours.encodedTotal > 0 ? 0 : 1;
}
