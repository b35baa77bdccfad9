// Runs the mirroring pipeline headless on an X display (capture, pacing,
// x264, CMAF muxer with silent AAC, fragments pulled as the streaming server
// pulls them) and the ffmpeg command line doing the same job on the same
// display, in turns (ours, ffmpeg, ours, ffmpeg, ...), for a moving and a
// static 1920x1080 picture, and prints the figures of each run, their medians
// and the median of the per-round ratios of CPU time per frame.
//
//   bench_pipeline [--display :N] [--seconds 10] [--rounds 3]
//                  [--picture moving|static|both] [--output stream.mp4]
//
// Without --display it starts its own Xvfb. The picture is painted by a child
// process (this program with --paint), so its CPU time is nobody's.
// Both sides encode with x264 at the same settings: preset ultrafast, tune
// zerolatency, profile main, CAVLC, constant rate factor 28 (ceiling 35), as
// the pipeline does for a Cast device.
// Rates and CPU time are taken over the steady span (from the first media
// fragment pulled to the last; for ffmpeg between its progress reports), so
// start-up work and frames still in flight at the end do not skew them. CPU
// time is user + system time of the process (getrusage, /proc/PID/stat).
// Latency: from the capture time of a fragment's first frame to the moment the
// pull receives the fragment; "over" is that latency less the muxer's designed
// hold-back of a software-encoded stream and the fragment's own duration.
// The pipeline's CPU time per frame by thread is printed per picture
// (median over its runs); the benchmark's own puller, which stands for the
// streaming server and also parses every fragment, is counted in the
// pipeline's CPU time and shown on its own row. The muxer's log lines go to
// standard output between the runs' rows; the whole report comes at the end.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
#include "bench/pipeline/BenchPicture.h"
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
  std::map<std::string, double> threadMsPerFrame;  // the pipeline's threads, by name

  double cpuPerFrame() const { return cpuFrames ? cpuSeconds / double(cpuFrames) : 0.0; }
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

// CPU time (ns) of the calling thread.
uint64_t thisThreadCPU() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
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

// CPU time per frame (ms) of each thread name between two snapshots.
std::map<std::string, double> threadTable(const std::map<std::string, uint64_t>& before,
                                          const std::map<std::string, uint64_t>& after, uint64_t frames) {
  std::map<std::string, double> table;
  if (frames == 0) return table;
  for (const auto& [name, ns] : after) {
    const auto it = before.find(name);
    const uint64_t spent = ns - (it != before.end() && it->second <= ns ? it->second : 0);
    table[name] = double(spent) / 1e6 / double(frames);
  }
  return table;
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
  uint64_t pullerAtFirstPull = 0, pullerAtLastPull = 0;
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
    muxer->returnFragmentsWithBlock([pull](std::vector<uint8_t> data, int64_t startCTS, int64_t duration,
                                           int64_t sequenceNumber, int64_t flags) {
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
      pullerAtFirstPull = thisThreadCPU();
    } else {
      lastPull = WallClock::now();
      samplesAtLastPull = reader.trackSampleCount();
      cpuAtLastPull = processCPU();
      threadsAtLastPull = threadCPU();
      pullerAtLastPull = thisThreadCPU();
    }
    // The fragment's decode times count from the first video frame muxed;
    // presentation time = capture time - stream start - skipped time.
    const uint64_t timelineStart = processor->startPlaybackTime() +
                                   processor->playbackAccelerationAccumulatedTime() +
                                   muxer->videoTimelineOriginNSec();
    const uint64_t firstCapture = timelineStart + uint64_t(record.startCTS) * 1000;
    const uint64_t fragmentDuration =
        uint64_t(std::max<int64_t>(0, record.duration - record.startCTS)) * 1000;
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
  row.threadMsPerFrame = threadTable(threadsAtFirstPull, threadsAtLastPull, row.cpuFrames);
  // This thread pulls and parses the fragments; x264's threads carry its
  // name too (they take the name of the thread that opened the encoder).
  if (row.cpuFrames > 0) {
    const double pullerMs = double(pullerAtLastPull - pullerAtFirstPull) / 1e6 / double(row.cpuFrames);
    char own[16] = "";
    pthread_getname_np(pthread_self(), own, sizeof own);
    row.threadMsPerFrame[std::string(own) + " (x264)"] = row.threadMsPerFrame[own] - pullerMs;
    row.threadMsPerFrame.erase(own);
    row.threadMsPerFrame["(bench puller)"] = pullerMs;
  }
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
  const std::string size =
      info ? std::to_string(info->width) + "x" + std::to_string(info->height) : "1920x1080";
  const std::string duration = std::to_string(seconds);
  const std::filesystem::path progress = output.string() + ".progress";
  std::vector<std::string> args = {"ffmpeg",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-progress",
                                   progress.string(),
                                   "-stats_period",
                                   "0.25",
                                   "-f",
                                   "x11grab",
                                   "-framerate",
                                   "30",
                                   "-video_size",
                                   size,
                                   "-i",
                                   display,
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "anullsrc=r=44100:cl=stereo",
                                   "-t",
                                   duration,
                                   "-pix_fmt",
                                   "yuv420p",
                                   "-c:v",
                                   "libx264",
                                   "-preset",
                                   "ultrafast",
                                   "-tune",
                                   "zerolatency",
                                   "-profile:v",
                                   "main",
                                   "-crf",
                                   "28",
                                   "-crf_max",
                                   "35",
                                   "-x264-params",
                                   "cabac=0:aud=1:repeat-headers=1",
                                   "-c:a",
                                   "aac",
                                   "-f",
                                   "mp4",
                                   "-movflags",
                                   "empty_moov+frag_keyframe+default_base_moof",
                                   "-frag_duration",
                                   "200000",
                                   "-min_frag_duration",
                                   "150000",
                                   output.string()};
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

// Appends printf-style text to `out`.
template <class... Args>
void append(std::string& out, const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  out += text;
}

std::string header(const char* title) {
  std::string out;
  append(out, "%-10s %9s %9s %10s %9s %9s %9s %9s %13s %10s\n", title, "capt/s", "enc/s", "frag/s", "lat p50",
         "lat p95", "over p50", "over p95", "cpu ms/frame", "peak MiB");
  return out;
}

std::string rowText(const std::string& name, const Row& r) {
  const double s = r.seconds > 0 ? r.seconds : 1;
  auto latency = [](double value) {
    char text[16];
    if (value < -0.9999) return std::string("-");
    std::snprintf(text, sizeof text, "%.3f", value);
    return std::string(text);
  };
  std::string out;
  append(out, "%-10s %9.1f %9.1f %10.2f %9s %9s %9s %9s %13.2f %10.1f\n", name.c_str(),
         double(r.captured) / s, double(r.encoded) / s, double(r.fragments) / s,
         latency(r.latencyP50).c_str(), latency(r.latencyP95).c_str(), latency(r.overP50).c_str(),
         latency(r.overP95).c_str(), r.cpuPerFrame() * 1000, double(r.peakRSSKiB) / 1024);
  return out;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char text[48];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f", one, five, fifteen);
  return text;
}

// The runs of one picture, interleaved; each run's row is printed as it
// ends (among the muxer's log lines), the whole table and its summary are
// returned.
std::string benchPicture(bench::Picture picture, const std::string& display, double seconds, int rounds,
                         const std::string& outputPath, const std::filesystem::path& home) {
  const pid_t painter = bench::startPainter(picture, display);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the picture is up
  std::string out;
  append(out, "\n%s picture, %d rounds of %.0f s, load average before: %s\n", bench::pictureName(picture),
         rounds, seconds, loadAverage().c_str());
  out += header("run");
  std::vector<Row> ours, theirs;
  std::vector<double> ratios;
  auto record = [&](const std::string& name, const Row& row) {
    const std::string text = rowText(name, row);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    out += text;
  };
  for (int round = 1; round <= rounds; ++round) {
    ours.push_back(runPipeline(seconds, round == 1 ? outputPath : std::string()));
    record("pipeline" + std::to_string(round), ours.back());
    theirs.push_back(runFFmpeg(display, seconds, home / "ffmpeg.mp4"));
    record("ffmpeg" + std::to_string(round), theirs.back());
    if (theirs.back().cpuPerFrame() > 0)
      ratios.push_back(ours.back().cpuPerFrame() / theirs.back().cpuPerFrame());
  }
  bench::endChild(painter);
  // Medians column by column.
  auto summary = [](const std::vector<Row>& rows) {
    Row m;
    m.seconds = 1;
    auto column = [&](auto field) {
      std::vector<double> values;
      for (const auto& r : rows) values.push_back(field(r));
      return median(values);
    };
    const auto perSecond = [](double count, const Row& r) { return r.seconds > 0 ? count / r.seconds : 0; };
    m.captured = uint64_t(column([&](const Row& r) { return perSecond(double(r.captured), r); }) + 0.5);
    m.encoded = uint64_t(column([&](const Row& r) { return perSecond(double(r.encoded), r); }) + 0.5);
    m.fragments = uint64_t(column([&](const Row& r) { return perSecond(double(r.fragments), r); }) + 0.5);
    m.latencyP50 = column([](const Row& r) { return r.latencyP50; });
    m.latencyP95 = column([](const Row& r) { return r.latencyP95; });
    m.overP50 = column([](const Row& r) { return r.overP50; });
    m.overP95 = column([](const Row& r) { return r.overP95; });
    m.cpuFrames = 1000000;
    m.cpuSeconds = column([](const Row& r) { return r.cpuPerFrame(); }) * double(m.cpuFrames);
    m.peakRSSKiB = long(column([](const Row& r) { return double(r.peakRSSKiB); }));
    return m;
  };
  append(out, "load average after: %s\n", loadAverage().c_str());
  out += header("median");
  out += rowText("pipeline", summary(ours));
  out += rowText("ffmpeg", summary(theirs));
  append(out, "%s picture: CPU per frame, pipeline / ffmpeg, median of %zu rounds: %.2f (rounds:",
         bench::pictureName(picture), ratios.size(), median(ratios));
  for (double r : ratios) append(out, " %.2f", r);
  out += ")\npipeline CPU per frame by thread (ms, median of the runs):\n";
  std::map<std::string, std::vector<double>> byThread;
  for (const auto& r : ours)
    for (const auto& [name, ms] : r.threadMsPerFrame) byThread[name].push_back(ms);
  for (auto& [name, values] : byThread) {
    values.resize(ours.size(), 0.0);  // a thread missing from a run spent nothing in it
    const double ms = median(values);
    if (ms >= 0.01) append(out, "  %-22s %7.2f\n", name.c_str(), ms);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string display, outputPath, pictures = "both", paint;
  double seconds = 10;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--display")
      display = argv[i + 1];
    else if (flag == "--seconds")
      seconds = std::atof(argv[i + 1]);
    else if (flag == "--rounds")
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--picture")
      pictures = argv[i + 1];
    else if (flag == "--output")
      outputPath = argv[i + 1];
    else if (flag == "--paint")
      paint = argv[i + 1];
  }
  if (!paint.empty()) {
    setenv("DISPLAY", display.c_str(), 1);
    return bench::paintPicture(paint == "static" ? bench::Picture::Static : bench::Picture::Moving);
  }
  pid_t xvfb = -1;
  if (display.empty()) {
    xvfb = bench::startXvfb(1920, 1080, display);
    if (xvfb < 0) {
      std::fprintf(stderr, "bench_pipeline: cannot start Xvfb\n");
      return 1;
    }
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

  std::string report;
  const auto info = DisplayList::displayWithID(DisplayList::mainDisplayID());
  append(report,
         "\n==== bench_pipeline: display %s of %ux%u at 30 frames/s, %ld processors\n"
         "x264 on both sides: ultrafast, zerolatency, main, CAVLC, CRF 28 (ceiling 35)\n",
         display.c_str(), info ? info->width : 0u, info ? info->height : 0u, sysconf(_SC_NPROCESSORS_ONLN));
  if (pictures != "static")
    report += benchPicture(bench::Picture::Moving, display, seconds, rounds, outputPath, home);
  if (pictures != "moving")
    report += benchPicture(bench::Picture::Static, display, seconds, rounds,
                           pictures == "static" ? outputPath : "", home);
  std::filesystem::remove_all(home);
  bench::endChild(xvfb);
  std::fputs(report.c_str(), stdout);
  return 0;
}
