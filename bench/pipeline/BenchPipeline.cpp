// Runs the mirroring pipeline headless on an X display (capture, pacing,
// x264, CMAF muxer with silent AAC, fragments pulled as the streaming server
// pulls them) and the ffmpeg command line doing the same job on the same
// display, and prints one row of figures for each and their ratios.
//
//   bench_pipeline --display :99 --seconds 10 [--output stream.mp4]
//
// Rates and CPU time are taken over the steady span (from the first media
// fragment pulled to the last; for ffmpeg between its progress reports), so
// start-up work and frames still in flight at the end do not skew them.
// Latency: from the capture time of a fragment's first frame to the moment the
// pull receives the fragment; "over" is that latency less the muxer's designed
// hold-back of a software-encoded stream and the fragment's own duration.
// A breakdown of CPU time by thread goes to standard error.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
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
  double overP50 = -1, overP95 = -1;        // latency beyond hold-back and fragment duration
  double cpuSeconds = 0;                    // over the steady span
  long peakRSSKiB = 0;
  uint64_t cpuFrames = 0;  // frames encoded during the steady span, for the CPU time per frame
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

double processCPU() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return cpuOf(usage);
}

// CPU time (ns) of each thread of this process, summed by thread name.
std::map<std::string, uint64_t> threadCPU() {
  std::map<std::string, uint64_t> result;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return result;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream comm(base + "/comm"), sched(base + "/schedstat");
    std::string name;
    uint64_t runtime = 0;
    if (!std::getline(comm, name) || !(sched >> runtime)) continue;
    result[name] += runtime;
  }
  closedir(dir);
  return result;
}

void printThreadCPU(const std::map<std::string, uint64_t>& before, const std::map<std::string, uint64_t>& after,
                    uint64_t frames) {
  if (frames == 0) return;
  std::fprintf(stderr, "pipeline CPU per frame by thread (ms):\n");
  for (const auto& [name, ns] : after) {
    const auto it = before.find(name);
    const uint64_t spent = ns - (it != before.end() && it->second <= ns ? it->second : 0);
    if (spent * 1000 / frames >= 10000) std::fprintf(stderr, "  %-16s %7.2f\n", name.c_str(), double(spent) / 1e6 / double(frames));
  }
}

// One pull: the handler may run after the puller gave up waiting, so it
// holds its own state.
struct Pull {
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
  CMAFFragment record;
  uint64_t receivedAt = 0;  // host clock ns when the muxer handed the record over
};

Row runPipeline(double seconds, const std::string& outputPath) {
  Row row;
  MirroringDeviceProfile::setCurrent({"CAST", true, false});
  auto host = std::make_shared<bench::BenchHost>(DisplayList::mainDisplayID());
  host->self = host;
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
  std::vector<double> latencies, overs;
  // Steady-state rates and CPU time: from the first fragment pulled to the last.
  WallClock::time_point firstPull, lastPull;
  int64_t samplesAtFirstPull = 0, samplesAtLastPull = 0;
  double cpuAtFirstPull = 0, cpuAtLastPull = 0;
  std::map<std::string, uint64_t> threadsAtFirstPull, threadsAtLastPull;
  const auto start = WallClock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  // The muxer holds software-encoded video back by design.
  const uint64_t holdBack = processor->isUsingX264Encoder() ? FFmpegMuxer::kStreamMuxingDelayNSec : 0;
  while (WallClock::now() < deadline) {
    auto muxer = host->currentFfmpegMuxer();
    if (!muxer) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    auto pull = std::make_shared<Pull>();
    muxer->returnFragmentsWithBlock(
        [pull](std::vector<uint8_t> data, int64_t startCTS, int64_t duration, int64_t sequenceNumber, int64_t flags) {
          const uint64_t receivedAt = uint64_t(currentClock()->now().count());
          std::scoped_lock lock(pull->mutex);
          pull->receivedAt = receivedAt;
          pull->record = CMAFFragment{std::move(data), startCTS, duration, sequenceNumber, flags};
          pull->answered = true;
          pull->done.notify_all();
        });
    std::unique_lock lock(pull->mutex);
    if (!pull->done.wait_until(lock, deadline, [&] { return pull->answered; })) break;
    const auto& record = pull->record;
    if (record.data.empty()) continue;
    const uint64_t pulledAt = pull->receivedAt;
    output.write(reinterpret_cast<const char*>(record.data.data()), std::streamsize(record.data.size()));
    reader.append(record.data);
    if (record.flags & CMAFFragment::kInitializationSegmentFlag) continue;
    if (row.fragments++ == 0) {
      firstPull = WallClock::now();
      samplesAtFirstPull = reader.trackSampleCount();
      cpuAtFirstPull = processCPU();
      threadsAtFirstPull = threadCPU();
    } else {
      lastPull = WallClock::now();
      samplesAtLastPull = reader.trackSampleCount();
      cpuAtLastPull = processCPU();
      threadsAtLastPull = threadCPU();
    }
    // The fragment's decode times count from the first video frame muxed;
    // presentation time = capture time - stream start - skipped time.
    const uint64_t timelineStart = processor->startPlaybackTime() + processor->playbackAccelerationAccumulatedTime() +
                                   muxer->videoTimelineOriginNSec();
    const uint64_t firstCapture = timelineStart + uint64_t(record.startCTS) * 1000;
    const uint64_t fragmentDuration = uint64_t(std::max<int64_t>(0, record.duration - record.startCTS)) * 1000;
    if (pulledAt > firstCapture) {
      latencies.push_back(double(pulledAt - firstCapture) / 1e9);
      overs.push_back((double(pulledAt - firstCapture) - double(holdBack) - double(fragmentDuration)) / 1e9);
    }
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
  row.encoded = uint64_t(samplesAtLastPull - samplesAtFirstPull);
  row.fragments = row.fragments > 0 ? row.fragments - 1 : 0;
  // The samples pulled in the steady span were encoded at the same rate as
  // the frames encoded in it (the pipeline's delay is constant).
  row.cpuFrames = row.encoded;
  row.cpuSeconds = cpuAtLastPull - cpuAtFirstPull;
  row.latencyP50 = percentile(latencies, 0.50);
  row.latencyP95 = percentile(latencies, 0.95);
  row.overP50 = percentile(overs, 0.50);
  row.overP95 = percentile(overs, 0.95);
  row.peakRSSKiB = after.ru_maxrss;
  printThreadCPU(threadsAtFirstPull, threadsAtLastPull, row.cpuFrames);
  return row;
}

// CPU time (s) of a child process and all its threads so far.
double childCPU(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // Fields 3 to 15 after the name: utime and stime are the 12th and 13th.
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());
  return ticks / double(sysconf(_SC_CLK_TCK));
}

Row runFFmpeg(const std::string& display, double seconds, const std::filesystem::path& output) {
  Row row;
  const auto info = DisplayList::displayWithID(DisplayList::mainDisplayID());
  const std::string size = info ? std::to_string(info->width) + "x" + std::to_string(info->height) : "1920x1080";
  const std::string duration = std::to_string(seconds);
  const std::filesystem::path progress = output.string() + ".progress";
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-progress",
                                   progress.string(), "-stats_period", "0.25",
                                   "-f", "x11grab", "-framerate", "30", "-video_size", size, "-i", display,
                                   "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo",
                                   "-t", duration, "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
                                   "-tune", "zerolatency", "-profile:v", "main", "-c:a", "aac", "-f", "mp4",
                                   "-movflags", "empty_moov+frag_keyframe+default_base_moof", "-frag_duration",
                                   "200000", "-min_frag_duration", "150000", output.string()};
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  if (pid < 0) return row;
  // Steady span: from the first progress report after one second to the last
  // one; each report is written right after the frame it counts.
  struct Sample {
    WallClock::time_point at;
    double cpu;
    uint64_t frames;
  };
  std::vector<Sample> samples;
  const auto start = WallClock::now();
  size_t readUpTo = 0;
  uint64_t lastFrames = 0;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    std::ifstream in(progress);
    in.seekg(std::streamoff(readUpTo));
    std::string line;
    while (std::getline(in, line) && !in.eof()) {
      readUpTo += line.size() + 1;
      if (line.rfind("frame=", 0) == 0) lastFrames = uint64_t(std::atoll(line.c_str() + 6));
      if (line.rfind("progress=continue", 0) == 0 && WallClock::now() - start > std::chrono::seconds(1))
        samples.push_back({WallClock::now(), childCPU(pid), lastFrames});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::filesystem::remove(progress);
  std::ifstream in(output, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  FragmentedMp4Reader reader(1);
  reader.append(bytes);
  row.peakRSSKiB = usage.ru_maxrss;
  row.fragments = uint64_t(reader.fragmentCount());
  if (samples.size() >= 2 && samples.back().frames > samples.front().frames) {
    row.seconds = std::chrono::duration<double>(samples.back().at - samples.front().at).count();
    row.encoded = row.captured = samples.back().frames - samples.front().frames;
    row.cpuFrames = row.encoded;
    row.cpuSeconds = samples.back().cpu - samples.front().cpu;
    row.fragments = uint64_t(double(row.fragments) * row.seconds / seconds);
  } else {
    row.seconds = std::chrono::duration<double>(WallClock::now() - start).count();
    row.encoded = row.captured = row.cpuFrames = uint64_t(reader.trackSampleCount());
    row.cpuSeconds = cpuOf(usage);
  }
  return row;
}

void printRow(const char* name, const Row& r) {
  const double s = r.seconds > 0 ? r.seconds : 1;
  auto latency = [](double value) {
    char text[16];
    if (value < -0.9999) return std::string("-");
    std::snprintf(text, sizeof text, "%.3f", value);
    return std::string(text);
  };
  std::printf("%-10s %9.1f %9.1f %10.2f %9s %9s %9s %9s %12.5f %10.1f\n", name, double(r.captured) / s,
              double(r.encoded) / s, double(r.fragments) / s, latency(r.latencyP50).c_str(),
              latency(r.latencyP95).c_str(), latency(r.overP50).c_str(), latency(r.overP95).c_str(),
              r.cpuFrames ? r.cpuSeconds / double(r.cpuFrames) : 0.0, double(r.peakRSSKiB) / 1024);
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

  std::printf("\n%-10s %9s %9s %10s %9s %9s %9s %9s %12s %10s\n", "", "capt/s", "enc/s", "frag/s", "lat p50",
              "lat p95", "over p50", "over p95", "cpu s/frame", "peak MiB");
  printRow("pipeline", ours);
  printRow("ffmpeg", reference);
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  const double so = ours.seconds > 0 ? ours.seconds : 1, sr = reference.seconds > 0 ? reference.seconds : 1;
  std::printf("%-10s %9.2f %9.2f %10.2f %9s %9s %9s %9s %12.2f %10.2f\n", "ratio",
              ratio(double(ours.captured) / so, double(reference.captured) / sr),
              ratio(double(ours.encoded) / so, double(reference.encoded) / sr),
              ratio(double(ours.fragments) / so, double(reference.fragments) / sr), "-", "-", "-", "-",
              ratio(ours.cpuFrames ? ours.cpuSeconds / double(ours.cpuFrames) : 0,
                    reference.cpuFrames ? reference.cpuSeconds / double(reference.cpuFrames) : 0),
              ratio(double(ours.peakRSSKiB), double(reference.peakRSSKiB)));
  return ours.encoded > 0 ? 0 : 1;
}
