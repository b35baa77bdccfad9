// The program mirrors a window to the Cast receiver stand-in: when the
// window's application goes away, the mirroring ends there; when it went away
// before the start, nothing starts; and a stray wheel notch or arrow key over
// the source list keeps the mirroring on the window. Nothing else (the desktop
// behind the window) ever reaches the television.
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
constexpr const char* kWindowNotShownAlert = "The mirrored window is no longer shown";
constexpr const char* kChosenWindowNotShown =
    "The window you chose is no longer shown (closed or minimised). Choose another window or a display "
    "as the source, then start mirroring.";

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
  // On a desktop of one colour, an xterm of another, which the user chooses
  // as the source in the program, started with the whole stream of the next
  // LOAD fetched; its window number in `window`.
  std::unique_ptr<ChildProcess> chooseAnXterm(int64_t& window) {
    if (!display->setRootColor(kDesktopColour)) return nullptr;
    auto xterm = ChildProcess::start({"xterm", "-T", kWindowTitle, "-bg", kWindowColour, "-fg", kWindowColour,
                                      "-geometry", "160x50+0+0", "-e", "sleep", "600"},
                                     {});
    for (int attempt = 0; xterm && attempt < 100 && !window; ++attempt) {
      window = windowNamed(kWindowTitle);
      if (!window) std::this_thread::sleep_for(100ms);
    }
    if (!window) return nullptr;
    fetchNextLoad(fetched());
    startProgram("unix:" + (home.path() / "no-sound-server").string());
    if (!HasFatalFailure()) chooseTheWindow(window);
    return HasFatalFailure() ? nullptr : std::move(xterm);
  }
  // The user starts mirroring, and the stand-in is asked to load the stream.
  void startMirroring() {
    std::string report;
    ASSERT_EQ(drive({"press:push button:Start Mirroring", "expect:push button:Stop Mirroring"}, report), 0)
        << report;
    ASSERT_TRUE(receiver->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s))
        << "no LOAD reached the stand-in; " << logEnd();
  }
  // The xterm's application goes away; its window with it.
  static void killXterm(ChildProcess& xterm) {
    kill(xterm.pid(), SIGKILL);
    xterm.stop();
    for (int attempt = 0; attempt < 100 && windowNamed(kWindowTitle); ++attempt)
      std::this_thread::sleep_for(100ms);
  }
  // The user steps through the sources with the keyboard to the window.
  void chooseTheWindow(int64_t window) {
    std::string report;
    ASSERT_EQ(drive({"expect:combo box:Stand-in TV", "choose:combo box:screen*=" + windowEntry()}, report), 0)
        << report;
    EXPECT_TRUE(
        waitForText(log(), "Mirroring source changed to the window number " + std::to_string(window), 5s))
        << logEnd();
  }
  static std::string windowEntry() { return std::string("XTerm - ") + kWindowTitle; }
  // How many frames show the window, and how many the desktop.
  static std::pair<size_t, size_t> windowAndDesktopFrames(
      const std::vector<std::array<uint8_t, 192>>& frames) {
    auto count = [&](bool green, int least) {
      return size_t(std::count_if(frames.begin(), frames.end(),
                                  [&](const auto& frame) { return pixelsOf(frame, green) >= least; }));
    };
    return {count(false, 8), count(true, 16)};
  }
  // How many frames that show the window have reached the stand-in so far.
  size_t windowFramesFetched(const std::filesystem::path& masked) {
    return windowAndDesktopFrames(framesOf(masked)).first;
  }
  // Waits (real time, bounded) until more than `count` frames that show the
  // window have reached the stand-in; answers how many have.
  size_t waitForWindowFrames(const std::filesystem::path& masked, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    size_t seen = 0;
    size_t frames = count;
    while (frames <= count && std::chrono::steady_clock::now() < deadline) {
      // Decoded again only when another whole fragment came.
      size_t fragments = 0;
      fragmentsOfMaskedStream(readFile(masked), fragments);
      if (fragments != seen) {
        seen = fragments;
        frames = windowFramesFetched(masked);
      }
      if (frames <= count) std::this_thread::sleep_for(200ms);
    }
    return frames;
  }
  // Arms the stand-in to fetch what the next LOAD loads, until its end (the
  // stream ends with the mirroring; the time-out is only a bound).
  void fetchNextLoad(const std::filesystem::path& file) {
    receiver->command(Dict{{"cmd", "fetch"},
                           {"file", file.string()},
                           {"bytes", int64_t(64) << 20},
                           {"timeoutMs", int64_t(180000)},
                           {"hosts", Array{Value("10.77.0.1")}}});
  }
  // Start with the chosen window gone: the tab says why, the list shows no
  // source, nothing starts and no LOAD goes out.
  void expectAStartThatSendsNothing() {
    std::string report;
    ASSERT_EQ(drive({"press:push button:Start Mirroring",
                     std::string("read:label:Message=") + kChosenWindowNotShown,
                     "expect:push button:Start Mirroring", "shown:combo box:Source",
                     "read:label:Status=Currently idle"},
                    report),
              0)
        << report << logEnd(20);
    const std::string text = readFile(log());
    EXPECT_NE(text.find("The chosen window is no longer shown"), std::string::npos) << logEnd(20);
    EXPECT_EQ(text.find("User starts mirroring"), std::string::npos) << logEnd(20);
    EXPECT_EQ(text.find("Start screen capture configuration"), std::string::npos) << logEnd(20);
    EXPECT_TRUE(receiver->messagesOfType(kOCMediaNamespace, "LOAD").empty());
  }
};

TEST_F(ProgramClosedWindowTest, AMirroredWindowThatClosesEndsTheMirroringAndNothingElseIsSent) {
  int64_t window = 0;
  auto xterm = chooseAnXterm(window);
  ASSERT_TRUE(xterm) << "the xterm did not show its window";
  ASSERT_NO_FATAL_FAILURE(startMirroring());
  // And the stream of any later LOAD.
  const auto later = home.path() / "later.bin";
  fetchNextLoad(later);
  ASSERT_TRUE(waitForText(log(), "Transport state has changed to CRVNDeviceTransportStatePlaying"))
      << logEnd();
  // The window's pictures have reached the TV.
  ASSERT_GT(waitForWindowFrames(fetched(), 0), 0u)
      << "no frame of the window reached the stand-in; " << logEnd();

  killXterm(*xterm);
  EXPECT_TRUE(stopReachesTheReceiver()) << "no STOP reached the stand-in; " << logEnd();
  std::string report;
  EXPECT_EQ(drive({std::string("shown:label:") + kWindowNotShownAlert, "press:push button:OK",
                   "expect:push button:Start Mirroring", "read:label:Status=Currently idle"},
                  report),
            0)
      << report << logEnd(20);

  ASSERT_TRUE(receiver->waitFor([](const Value& e) { return e["event"].stringOr("") == "fetched"; }, 60s))
      << "the stream was not fetched";
  auto frames = framesOf(fetched());
  EXPECT_GT(windowAndDesktopFrames(frames).first, 0u) << "of " << frames.size() << " frames";
  if (receiver->messagesOfType(kOCMediaNamespace, "LOAD").size() > 1 &&
      receiver->waitFor([&](const Value&) { return receiver->events("fetched").size() > 1; }, 30s)) {
    const auto more = framesOf(later);
    frames.insert(frames.end(), more.begin(), more.end());
  }
  EXPECT_EQ(windowAndDesktopFrames(frames).second, 0u) << "of " << frames.size() << " frames";
  EXPECT_EQ(receiver->messagesOfType(kOCMediaNamespace, "LOAD").size(), 1u) << logEnd(20);
  EXPECT_EQ(readFile(log()).find("restart stream with a lower resolution"), std::string::npos);
}

// The window chosen while idle closes before the start: the start sends
// nothing, not even the desktop in its place, and the tab says why; the
// desktop goes only once the user picks it.
TEST_F(ProgramClosedWindowTest, AStartAfterTheChosenWindowClosedSendsNothing) {
  int64_t window = 0;
  auto xterm = chooseAnXterm(window);
  ASSERT_TRUE(xterm) << "the xterm did not show its window";
  killXterm(*xterm);

  ASSERT_NO_FATAL_FAILURE(expectAStartThatSendsNothing());
  std::string report;

  // The user picks the desktop and starts: that mirroring is the first LOAD.
  ASSERT_EQ(drive({"choose:combo box:Source=screen (1280 × 800)", "absent:label:Message",
                   "press:push button:Start Mirroring"},
                  report),
            0)
      << report << logEnd(20);
  ASSERT_TRUE(receiver->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s)) << logEnd();
  EXPECT_TRUE(waitForText(log(), "User starts mirroring a display")) << logEnd();
  EXPECT_EQ(receiver->messagesOfType(kOCMediaNamespace, "LOAD").size(), 1u);
}

// While the window is mirrored, wheel notches with the pointer resting on the
// closed source list, and arrow keys on it, leave the mirroring on the
// window: the keys only open the list, which the user closes again. The
// window's pictures reached the TV before, and more of them come after.
TEST_F(ProgramClosedWindowTest, AStrayWheelNotchOrArrowKeyKeepsTheMirroringOnTheWindow) {
  int64_t window = 0;
  auto xterm = chooseAnXterm(window);
  ASSERT_TRUE(xterm) << "the xterm did not show its window";
  ASSERT_NO_FATAL_FAILURE(startMirroring());
  ASSERT_TRUE(waitForText(log(), "Transport state has changed to CRVNDeviceTransportStatePlaying"))
      << logEnd();
  // The popover went to the task bar as the TV started playing: the user
  // opens it again, as by starting the program again.
  auto again = ChildProcess::start({programPath().string()}, {.environment = accessibility->environment()});
  ASSERT_TRUE(again);
  ASSERT_EQ(again->waitForExit(20s), 0);

  ASSERT_GT(waitForWindowFrames(fetched(), 0), 0u)
      << "no frame of the window reached the stand-in; " << logEnd();

  std::string report;
  const std::string list = "combo box:" + windowEntry();
  ASSERT_EQ(
      drive({"wheel:" + list + "=1", "wheel:" + list + "=-2", "wheel:" + list + "=1",  //
             "key:" + list + "=Up", "expanded:" + list, "key:" + list + "=Escape", "collapsed:" + list,
             "key:" + list + "=Down", "expanded:" + list, "key:" + list + "=Escape", "collapsed:" + list},
            report),
      0)
      << report << logEnd(20);
  const size_t beforeStop = windowFramesFetched(fetched());
  EXPECT_GT(waitForWindowFrames(fetched(), beforeStop), beforeStop)
      << "no frame of the window came after the stray input; " << logEnd(20);
  ASSERT_EQ(drive({"press:push button:Stop Mirroring", "expect:push button:Start Mirroring"}, report), 0)
      << report << logEnd(20);
  EXPECT_TRUE(stopReachesTheReceiver()) << "no STOP reached the stand-in; " << logEnd();
  ASSERT_TRUE(receiver->waitFor([](const Value& e) { return e["event"].stringOr("") == "fetched"; }, 60s))
      << "the stream was not fetched";
  const auto frames = framesOf(fetched());
  const auto [windowFrames, desktopFrames] = windowAndDesktopFrames(frames);
  EXPECT_GT(windowFrames, 0u) << "of " << frames.size() << " frames";
  EXPECT_EQ(desktopFrames, 0u) << "of " << frames.size() << " frames";
  const std::string text = readFile(log());
  EXPECT_EQ(text.find("Mirroring source changed to the display"), std::string::npos) << logEnd(20);
  EXPECT_EQ(receiver->messagesOfType(kOCMediaNamespace, "LOAD").size(), 1u) << logEnd(20);
}

// The X server gives a new client's window the number of a closed one: the
// chosen xterm goes away and another, which the user never chose, takes its
// number. The list does not show it as the source and a start sends nothing.
TEST_F(ProgramClosedWindowTest, AWindowThatTakesTheChosenWindowsNumberIsNotSent) {
  int64_t window = 0;
  auto xterm = chooseAnXterm(window);
  ASSERT_TRUE(xterm) << "the xterm did not show its window";
  killXterm(*xterm);
  // Another application's window with that number; xterms that get other
  // numbers first are kept until one gets it.
  std::vector<std::unique_ptr<ChildProcess>> others;
  std::unique_ptr<ChildProcess> privateXterm;
  for (int attempt = 0; attempt < 10 && !privateXterm; ++attempt) {
    const std::string title = "Private B" + std::string(size_t(attempt), '+');
    auto other = ChildProcess::start({"xterm", "-T", title, "-bg", kWindowColour, "-fg", kWindowColour,
                                      "-geometry", "160x50+0+0", "-e", "sleep", "600"},
                                     {});
    ASSERT_TRUE(other);
    int64_t number = 0;
    for (int wait = 0; wait < 100 && !number; ++wait) {
      number = windowNamed(title);
      if (!number) std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(number, 0) << "the xterm did not show its window";
    (number == window ? privateXterm : others.emplace_back()) = std::move(other);
  }
  ASSERT_TRUE(privateXterm) << "no new xterm took the closed window's number";

  expectAStartThatSendsNothing();
}

}  // namespace
}  // namespace crvn::test
