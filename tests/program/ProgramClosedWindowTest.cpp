// The program mirrors a window to the Cast receiver stand-in, and the window's
// application goes away: the mirroring ends there, and nothing else (the
// desktop behind the window) ever reaches the television.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <regex>

#include "tests/program/CastReceiverProgramTest.h"

namespace crvn::test {
namespace {

using namespace std::chrono_literals;

// The desktop's colour and the window's: far apart, whatever the encoder does.
constexpr const char* kDesktopColour = "#20C040";
constexpr const char* kWindowColour = "#2040C0";
constexpr const char* kWindowTitle = "CorvaneTV closed window";

// How many of the 64 pixels of a frame reduced to 8 x 8 have the colour
// (green: the desktop's, blue: the window's).
int pixelsOf(const std::array<uint8_t, 192>& rgb, bool green) {
  int count = 0;
  for (size_t pixel = 0; pixel < 64; ++pixel) {
    const int r = rgb[3 * pixel], g = rgb[3 * pixel + 1], b = rgb[3 * pixel + 2];
    const int own = green ? g : b, other = green ? b : g;
    if (own > 100 && own > r + 50 && own > other + 40) ++count;
  }
  return count;
}

class ProgramClosedWindowTest : public CastReceiverProgramTest {
 protected:
  ProgramClosedWindowTest() { displayHeight = 800; }

  // The X window number of the window with that title, or 0.
  static int64_t windowNamed(const std::string& title) {
    int status = -1;
    const std::string info = commandOutput("xwininfo -name '" + title + "'", &status);
    std::smatch id;
    if (status != 0 || !std::regex_search(info, id, std::regex("Window id: (0x[0-9a-f]+)"))) return 0;
    return std::stoll(id[1].str(), nullptr, 16);
  }

  // The video frames of a fetched stream, each reduced to 8 x 8 RGB pixels.
  std::vector<std::array<uint8_t, 192>> framesOf(const std::filesystem::path& masked) {
    std::vector<std::array<uint8_t, 192>> frames;
    size_t count = 0;
    const Data fragments = fragmentsOfMaskedStream(readFile(masked), count);
    const auto mp4 = home.path() / "frames.mp4";
    const auto rgb = home.path() / "frames.rgb";
    std::ofstream(mp4, std::ios::binary)
        .write(reinterpret_cast<const char*>(fragments.data()), std::streamsize(fragments.size()));
    if (runCommand({"ffmpeg", "-v", "error", "-y", "-i", mp4.string(), "-vf", "scale=8:8", "-f", "rawvideo",
                    "-pix_fmt", "rgb24", rgb.string()}) != 0)
      return frames;
    const std::string pixels = readFile(rgb);
    for (size_t offset = 0; offset + 192 <= pixels.size(); offset += 192) {
      frames.emplace_back();
      std::copy_n(pixels.data() + offset, 192, frames.back().data());
    }
    return frames;
  }
  // Arms the stand-in to fetch what the next LOAD loads, until its end.
  void fetchNextLoad(const std::filesystem::path& file) {
    receiver->command(Dict{{"cmd", "fetch"},
                           {"file", file.string()},
                           {"bytes", int64_t(64) << 20},
                           {"timeoutMs", int64_t(20000)},
                           {"hosts", Array{Value("10.77.0.1")}}});
  }
};

TEST_F(ProgramClosedWindowTest, AMirroredWindowThatClosesEndsTheMirroringAndNothingElseIsSent) {
  ASSERT_TRUE(display->setRootColor(kDesktopColour));
  auto xterm = ChildProcess::start({"xterm", "-T", kWindowTitle, "-bg", kWindowColour, "-fg", kWindowColour,
                                    "-geometry", "160x50+0+0", "-e", "sleep", "600"},
                                   {});
  ASSERT_TRUE(xterm);
  int64_t window = 0;
  for (int attempt = 0; attempt < 100 && !window; ++attempt) {
    window = windowNamed(kWindowTitle);
    if (!window) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(window, 0) << "the xterm did not show its window";
  // The whole stream of the mirroring, until it ends.
  fetchNextLoad(fetched());
  startProgram("unix:" + (home.path() / "no-sound-server").string());

  // The user steps through the sources with the keyboard to the window.
  std::string report;
  ASSERT_EQ(
      drive({"expect:combo box:Stand-in TV", std::string("choose:combo box:screen*=XTerm - ") + kWindowTitle},
            report),
      0)
      << report;
  EXPECT_TRUE(
      waitForText(log(), "Mirroring source changed to the window number " + std::to_string(window), 5s))
      << logEnd();

  ASSERT_EQ(drive({"press:push button:Start Mirroring", "expect:push button:Stop Mirroring"}, report), 0)
      << report;
  ASSERT_TRUE(receiver->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s))
      << "no LOAD reached the stand-in; " << logEnd();
  // And the stream of any later LOAD.
  const auto later = home.path() / "later.bin";
  fetchNextLoad(later);
  ASSERT_TRUE(waitForText(log(), "Transport state has changed to CRVNDeviceTransportStatePlaying"))
      << logEnd();
  // The window's pictures stream a while (a busy machine encodes only a few).
  std::this_thread::sleep_for(3s);

  kill(xterm->pid(), SIGKILL);
  xterm->stop();
  EXPECT_TRUE(stopReachesTheReceiver()) << "no STOP reached the stand-in; " << logEnd();
  EXPECT_EQ(drive({"shown:label:The mirrored window was closed", "press:push button:OK",
                   "expect:push button:Start Mirroring", "read:label:Status=Currently idle"},
                  report),
            0)
      << report << logEnd(20);

  ASSERT_TRUE(receiver->waitFor([](const Value& e) { return e["event"].stringOr("") == "fetched"; }, 60s))
      << "the stream was not fetched";
  auto frames = framesOf(fetched());
  const size_t windowFrames = size_t(std::count_if(
      frames.begin(), frames.end(), [](const auto& frame) { return pixelsOf(frame, false) >= 8; }));
  EXPECT_GT(windowFrames, 0u) << "of " << frames.size() << " frames";
  if (receiver->messagesOfType(kOCMediaNamespace, "LOAD").size() > 1 &&
      receiver->waitFor([&](const Value&) { return receiver->events("fetched").size() > 1; }, 30s)) {
    const auto more = framesOf(later);
    frames.insert(frames.end(), more.begin(), more.end());
  }
  const size_t desktopFrames = size_t(std::count_if(
      frames.begin(), frames.end(), [](const auto& frame) { return pixelsOf(frame, true) >= 16; }));
  EXPECT_EQ(desktopFrames, 0u) << "of " << frames.size() << " frames";
  EXPECT_EQ(receiver->messagesOfType(kOCMediaNamespace, "LOAD").size(), 1u) << logEnd(20);
  EXPECT_EQ(readFile(log()).find("restart stream with a lower resolution"), std::string::npos);
}

}  // namespace
}  // namespace crvn::test
