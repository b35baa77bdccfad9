// The window source's cost per frame: the capture engine images a window on
// a virtual X server (Composite, MIT-SHM), fits it to a 1920 x 1080 stream
// on black and converts it to NV12, 30 times a second as the pacing loop asks
// for it, holding each frame until the next one as the pacing loop does. The
// allocator is set as the program sets it. For each case it prints the CPU
// time per frame of the thread that takes the frames (median of the rounds,
// and each round's) and its page faults per frame: a picture mapped anew is
// faulted in page by page, 2,048 faults for 8 MiB.
//
//   bench_window_frames [seconds a round (5)] [rounds (3)]
//
// It talks only to its own Xvfb (no TCP), so it needs no network namespace.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/CaptureEngine.h"
#include "platform/capture/WindowList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/memory/AllocatorSettings.h"
#include "tests/app/engine/CaptureTestFakes.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestWindow.h"
#include "tests/support/Xvfb.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kStreamWidth = 1920, kStreamHeight = 1080;

struct Case {
  const char* name;
  uint16_t width, height;
  bool fillTvScreen;
};

// On a 2560 x 1440 display: a window smaller than the stream is drawn at its
// own size; a larger one is scaled down; "fill the TV screen" scales up.
constexpr Case kCases[] = {
    {"1280x720 window, own size", 1280, 720, false},
    {"2400x1350 window, scaled down", 2400, 1350, false},
    {"1280x720 window, filling the TV", 1280, 720, true},
};

double threadCPUms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long threadFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

struct Round {
  double cpuMsPerFrame = 0;
  double faultsPerFrame = 0;
  int frames = 0;
};

// Frames taken at 30 a second for `seconds`, after a second of warming up
// (the pools fill, the scaler's context is made).
Round runRound(CaptureEngine& engine, double seconds) {
  Round round;
  const auto period = std::chrono::nanoseconds(1000000000 / 30);
  VideoFrameRef held;
  auto due = std::chrono::steady_clock::now();
  const auto warmEnd = due + 1s;
  const auto end =
      warmEnd + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  double cpuStart = 0;
  long faultsStart = 0;
  bool measuring = false;
  while (due < end) {
    std::this_thread::sleep_until(due);
    if (!measuring && due >= warmEnd) {
      measuring = true;
      cpuStart = threadCPUms();
      faultsStart = threadFaults();
    }
    VideoFrameRef frame = engine.currentWindowScreenshotInYUV(true);
    if (!frame) {
      std::fprintf(stderr, "bench_window_frames: no window frame\n");
      return round;
    }
    held = std::move(frame);  // the previous frame is let go, as the pacing loop lets it go
    if (measuring) ++round.frames;
    due += period;
  }
  if (round.frames > 0) {
    round.cpuMsPerFrame = (threadCPUms() - cpuStart) / round.frames;
    round.faultsPerFrame = double(threadFaults() - faultsStart) / round.frames;
  }
  return round;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5.0;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const bool allocatorSet = AllocatorSettings::apply();
  test::TempHome home;
  test::Xvfb xvfb(2560, 1440);
  if (!xvfb.running()) {
    std::fprintf(stderr, "bench_window_frames: %s\n", xvfb.error().c_str());
    return 1;
  }
  UserDefaults::resetForTesting();
  std::printf("window frames for a %ux%u stream at 30 a second, %d rounds of %.0f s; allocator %s\n",
              kStreamWidth, kStreamHeight, rounds, seconds,
              allocatorSet ? "set as the program sets it" : "NOT set (another allocator)");
  std::printf("%-34s %12s %14s   rounds (ms)\n", "case", "cpu ms/frame", "faults/frame");
  for (const Case& c : kCases) {
    auto window = test::TestWindow::open(0, 0, c.width, c.height, 0x3060A0);
    if (!window) {
      std::fprintf(stderr, "bench_window_frames: no window\n");
      return 1;
    }
    UserDefaults::standard().set("fillTvScreen", Value(c.fillTvScreen));
    VideoSettings settings;
    settings.width = kStreamWidth;
    settings.height = kStreamHeight;
    settings.framesPerSecond = 30;
    auto host = std::make_shared<capturetest::FakeCaptureHost>();
    host->processor = std::make_shared<capturetest::FakeSampleProcessor>(settings);
    host->pick(WindowList::window(window->windowNumber()).value_or(WindowInfo{}));
    auto engine = CaptureEngine::create(host);
    std::vector<double> cpu, faults;
    std::string each;
    for (int r = 0; r < rounds; ++r) {
      const Round round = runRound(*engine, seconds);
      if (round.frames == 0) return 1;
      cpu.push_back(round.cpuMsPerFrame);
      faults.push_back(round.faultsPerFrame);
      char text[32];
      std::snprintf(text, sizeof text, " %.2f", round.cpuMsPerFrame);
      each += text;
    }
    std::printf("%-34s %12.2f %14.0f  %s\n", c.name, median(cpu), median(faults), each.c_str());
    std::fflush(stdout);
  }
  std::printf(
      "cpu ms/frame: CPU time of the thread that takes the frames (imaging, fitting, conversion to NV12); "
      "faults/frame: its page faults, median of the rounds.\n");
  return 0;
}
