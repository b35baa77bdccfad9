// Reads the live stream of a mirroring for a while, as a Cast receiver
// application does ("/spiegel?chunked=true": CORV frames, masked), and prints
// per track what a receiver appending each fragment on arrival would buffer:
// gaps and overlaps between fragments, the drift of each track's buffered end
// against the wall clock and against the other track.
//
//   bench_live_stream [--seconds 60] [--output stream.mp4] [--port N --token T | --program [--hold S]]
//
// Without --port it mirrors a display of its own: Xvfb at 1920x1080 with a
// moving picture (painted by a child: this program with --paint), the real
// mirroring engine with a Cast device (the silent AAC track of a mirroring
// without the computer's sound) and the real streaming server on 127.0.0.1,
// as the engine's end-to-end tests set it up. With --port it reads
// "/spiegel?alias=CAST&chunked=true&token=T" of a program already streaming
// on 127.0.0.1:N (a bridge to the television's address when the program runs
// in a namespace of its own); T is the token of the URL its receiver was
// given, which --hold prints. With --program it runs the real program of this
// build on a display of its own, mirroring to the Cast receiver stand-in at
// another address from a press of "Start Mirroring", and reads the stream
// the stand-in was told to load from the stand-in's address; with --hold it
// reads nothing, prints the stream's URL, the stand-in's namespace and the
// display, and keeps mirroring for S seconds (for a receiver of one's own).
// Run it as root in a loopback-only network namespace:
//   unshare -n sh -c 'ip link set lo up; build/bench/livestream/bench_live_stream'
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "app/engine/DMRManager.h"
#include "app/engine/MirroringEngine.h"
#include "bench/livestream/LiveStreamAnalysis.h"
#include "bench/livestream/ProgramMirroring.h"
#include "bench/pipeline/BenchPicture.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/facade/CRVNCastSender.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "corvanetvsdk/streaming/CMAFFragmentFrame.h"
#include "corvanetvsdk/streaming/CRVNHTTPServer.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "platform/capture/DisplayList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/app/engine/DeviceLayerStart.h"
#include "tests/app/engine/MirroringEngineFakes.h"
#include "tests/support/FreePorts.h"
#include "tests/support/RawHttp.h"
#include "tests/support/TempHome.h"
#include "tests/support/Xvfb.h"

using namespace crvn;
using WallClock = std::chrono::steady_clock;

namespace {

class EngineStreamHost final : public CRVNStreamHost {
 public:
  explicit EngineStreamHost(CorvaneTVDelegate* engine) : engine_(engine) {}
  CorvaneTVDelegate* delegate() override { return engine_; }
  bool CHROMECAST_SUPPORT() override { return true; }

 private:
  CorvaneTVDelegate* engine_;
};

// Reads the frames of a response body for `seconds`, handing each fragment
// with its arrival time (seconds on the steady clock) to the analysis; the
// error, if any. `read` answers exactly n bytes or fewer at the end.
std::string readFrames(const std::function<std::string(size_t)>& read, double seconds,
                       bench::LiveStreamAnalysis& analysis, std::ofstream& output) {
  const auto end = WallClock::now() + std::chrono::duration<double>(seconds);
  while (WallClock::now() < end) {
    std::string header = read(CMAFFragmentFrame::kHeaderLength);
    if (header.size() != CMAFFragmentFrame::kHeaderLength) return "the stream ended";
    for (char& c : header) c = char(uint8_t(c) ^ CRVNSettings::CMAFFrameMask);
    const size_t length = size_t(uint8_t(header[4])) | size_t(uint8_t(header[5])) << 8 |
                          size_t(uint8_t(header[6])) << 16 | size_t(uint8_t(header[7])) << 24;
    std::string body = read(length);
    if (body.size() != length) return "a frame was cut short";
    const double arrival = std::chrono::duration<double>(WallClock::now().time_since_epoch()).count();
    Data fragment(body.size());
    for (size_t i = 0; i < body.size(); ++i) fragment[i] = uint8_t(body[i]) ^ CRVNSettings::CMAFFrameMask;
    analysis.append(arrival, fragment);
    if (output)
      output.write(reinterpret_cast<const char*>(fragment.data()), std::streamsize(fragment.size()));
  }
  return {};
}

std::string readStream(uint16_t port, const std::string& token, double seconds,
                       bench::LiveStreamAnalysis& analysis, std::ofstream& output) {
  test::RawHttpConnection client(port);
  const std::string target = CRVNStreamToken::appendedTo("/spiegel?alias=CAST&chunked=true", token);
  if (!client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
    return "cannot send the request";
  const auto head = client.readResponse();
  if (!head || head->status != 200) return "no 200 response";
  return readFrames([&](size_t n) { return client.readBytes(n); }, seconds, analysis, output);
}

// The real program mirroring from a click; the stream is read by curl in the
// television's namespace, from its address.
std::string mirrorFromAClick(double seconds, double hold, bench::LiveStreamAnalysis& analysis,
                             std::ofstream& output) {
  bench::ProgramMirroring program;
  if (!program.start()) return program.error();
  if (hold > 0) {
    std::printf("mirroring %s from the television's namespace %s, display %s, for %.0f s\n",
                program.streamURL().c_str(), program.televisionNamespace().c_str(),
                program.displayName().c_str(), hold);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(hold));
    return {};
  }
  const pid_t painter = bench::startPainter(bench::Picture::Moving, program.displayName());
  const std::string command = "ip netns exec " + program.televisionNamespace() + " curl -sN --max-time " +
                              std::to_string(int(seconds) + 30) + " '" + program.streamURL() + "'";
  FILE* curl = popen(command.c_str(), "r");
  std::string error = curl ? "" : "curl did not start";
  if (curl) {
    error = readFrames(
        [&](size_t n) {
          std::string bytes(n, '\0');
          return bytes.substr(0, std::fread(bytes.data(), 1, n, curl));
        },
        seconds, analysis, output);
    pclose(curl);
  }
  bench::endChild(painter);
  return error;
}

// Mirrors a display of its own to a Cast device through the real engine and
// streaming server, and reads the stream meanwhile; the error, if any.
std::string mirrorAndRead(double seconds, bench::LiveStreamAnalysis& analysis, std::ofstream& output) {
  test::TempHome home;
  test::Xvfb xvfb(1920, 1080);
  if (!xvfb.running()) return "no Xvfb: " + xvfb.error();
  const pid_t painter = bench::startPainter(bench::Picture::Moving, xvfb.displayName());
  setenv("PULSE_SERVER", ("unix:" + (home.path() / "no-server").string()).c_str(), 1);
  UserDefaults::standard().set("enableAudio", Value(false));
  auto main = ManualQueue::create();
  setMainQueue(main);
  auto registry = std::make_shared<enginetest::FakeRegistry>();
  enginetest::ForwardingRegistry::install(registry);
  auto pump = [&](const std::function<bool()>& done, double limit) {
    const auto end = WallClock::now() + std::chrono::duration<double>(limit);
    while (WallClock::now() < end) {
      main->runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };

  std::string error;
  auto engine = MirroringEngine::sharedInstance();
  engine->setCapturedDisplayID(DisplayList::mainDisplayID());
  auto dmr = DMRManager::sharedInstance();
  auto server = CRVNHTTPServer::create();
  if (!enginetest::waitForDeviceLayerStart(*dmr, [&] { main->runUntilIdle(); }))
    error = "the device layer did not start";
  const uint16_t port = test::freePortRange(1);
  if (error.empty()) {
    CRVNStreamHost::install(std::make_shared<EngineStreamHost>(engine.get()));
    server->setInterface("127.0.0.1");
    server->setPortRange(port, port);
    std::error_code code;
    if (!server->start(code)) error = "the streaming server did not start: " + code.message();
  }
  if (error.empty()) {
    auto cast = std::make_shared<enginetest::TestDevice>("cast-bench", CRVNRendererType::Chromecast, "CAST",
                                                         "127.0.0.1", "Bench TV");
    registry->setDevices({cast});
    CorvaneTV_DevicesAndMedia::sharedInstance().setDeviceCount(1);
    dmr->setCurrentDevice(cast);
    engine->startMirroring();
    if (!pump([&] { return registry->playlists() == 1; }, 30)) error = "the mirroring did not start";
  }
  if (error.empty()) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
      error = readStream(port, CRVNStreamToken::screenToken(), seconds, analysis, output);
      done = true;
    });
    // The television plays, as a Cast receiver reports it; the engine keeps mirroring.
    Dict status{{kCastMediaStatusPlayerStateKey, Value(int64_t(2))},
                {kCastMediaStatusIdleReasonKey, Value(int64_t(0))},
                {kCastMediaStatusStreamPositionKey, Value(0.0)}};
    NotificationCenter::defaultCenter().post(
        Notification(CRVNChromecastRendererStateChangedNotificationForDeviceAndMedia,
                     Dict{{CRVNChromecastRendererState, Value(std::move(status))}}));
    pump([&] { return done.load(); }, seconds + 60);
    reader.join();
  }
  engine->stopMirroring();
  pump([&] { return engine->currentState() == int(MirroringEngineState::idle); }, 10);
  server->stop();
  CRVNStreamHost::install(nullptr);
  bench::endChild(painter);
  return error;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60, hold = 0;
  bool program = false;
  std::string outputPath, paint, token;
  uint16_t port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--program") {
      program = true;
      continue;
    }
    if (i + 1 >= argc) break;
    ++i;
    if (flag == "--seconds")
      seconds = std::atof(argv[i]);
    else if (flag == "--output")
      outputPath = argv[i];
    else if (flag == "--port")
      port = uint16_t(std::atoi(argv[i]));
    else if (flag == "--token")
      token = argv[i];
    else if (flag == "--paint")
      paint = argv[i];
    else if (flag == "--hold")
      hold = std::atof(argv[i]);
    else if (flag == "--display")
      setenv("DISPLAY", argv[i], 1);
  }
  if (!paint.empty())
    return bench::paintPicture(paint == "static" ? bench::Picture::Static : bench::Picture::Moving);
  if (const char* source = getenv("CRVN_SOURCE_DIR"); !source) setenv("CRVN_SOURCE_DIR", CRVN_SOURCE_PATH, 1);
  setenv("CRVN_RESOURCE_DIR", (std::string(getenv("CRVN_SOURCE_DIR")) + "/resources").c_str(), 1);
  setenv("CRVN_BUILD_DIR", CRVN_BUILD_PATH, 0);

  bench::LiveStreamAnalysis analysis;
  std::ofstream output;
  if (!outputPath.empty()) output.open(outputPath, std::ios::binary);
  const std::string error = program ? mirrorFromAClick(seconds, hold, analysis, output)
                            : port  ? readStream(port, token, seconds, analysis, output)
                                    : mirrorAndRead(seconds, analysis, output);
  const char* source = program ? "the program mirroring from a click"
                       : port  ? "a running program"
                               : "the engine mirroring Xvfb";
  if (hold <= 0) std::printf("\nlive stream, %.0f s (%s)\n%s", seconds, source, analysis.report().c_str());
  if (!error.empty()) std::printf("error: %s\n", error.c_str());
  return error.empty() ? 0 : 1;
}
