// The play-a-file tab of the program, driven through AT-SPI, against the Cast
// receiver stand-in: the user picks a Matroska file in the file dialog, the
// program remuxes it to MP4 and the stand-in loads and fetches it; pause,
// resume, a seek with the slider and the stop reach the stand-in.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "tests/program/CastReceiverProgramTest.h"

namespace crvn::test {
namespace {

constexpr int kMovieSeconds = 8;
// How long the program gives a TV to start playing what it was asked to.
constexpr auto kStartLimit = 20s;

class ProgramPlayFileTest : public CastReceiverProgramTest {
 protected:
  // A movie of kMovieSeconds with picture and sound, in the container of its extension.
  std::filesystem::path makeMovie(const std::string& name) {
    const auto movie = home.path() / name;
    EXPECT_EQ(runCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi",
                          "-i", "sine=frequency=440", "-t", std::to_string(kMovieSeconds), "-c:v", "libx264",
                          "-pix_fmt", "yuv420p", "-c:a", "aac", movie.string()}),
              0);
    return movie;
  }
  // The stand-in fetches the whole of the next loaded media to `file`.
  void fetchNextLoad(const std::filesystem::path& file) {
    receiver->command(Dict{{"cmd", "fetch"},
                           {"file", file.string()},
                           {"bytes", int64_t(64 << 20)},
                           {"timeoutMs", int64_t(30000)},
                           {"hosts", Array{Value("10.77.0.1")}}});
  }
  // The steps, then the user picks the file in the tab's file dialog.
  static std::vector<std::string> choose(std::vector<std::string> steps, const std::filesystem::path& file) {
    steps.insert(steps.end(), {"press:push button:Choose a Movie File…", "type:text:File name:=" + file.string(),
                               "press:push button:Open"});
    return steps;
  }
};

// The first media message of that type the stand-in received, parsed.
std::optional<Value> mediaMessage(CastReceiverPeer& receiver, const std::string& type) {
  const auto event = receiver.waitFor(castMessage(kOCMediaNamespace, type), 30s);
  if (!event) return std::nullopt;
  return parseJson((*event)["data"].stringOr(""));
}

// The types of the messages the stand-in received but heartbeats, in order,
// each after the last part of its namespace.
std::string messageTypes(const CastReceiverPeer& receiver) {
  std::string types;
  for (const Value& message : receiver.messages()) {
    const std::string ns = message["namespace"].stringOr("");
    if (ns == kOCHeartbeatNamespace) continue;
    const auto data = parseJson(message["data"].stringOr(""));
    types += ns.substr(ns.rfind('.') + 1) + ":" + (data ? (*data)["type"].stringOr("?") : "?") + " ";
  }
  return types;
}

// The media STOPs that came after the last LOAD: what stopped the playback
// that runs now (a stop may reach the receiver more than once).
size_t stopsAfterTheLastLoad(const CastReceiverPeer& receiver) {
  size_t stops = 0;
  for (const Value& message : receiver.messages()) {
    if (message["namespace"].stringOr("") != kOCMediaNamespace) continue;
    const auto data = parseJson(message["data"].stringOr(""));
    const std::string type = data ? (*data)["type"].stringOr("") : "";
    if (type == "LOAD") stops = 0;
    if (type == "STOP") ++stops;
  }
  return stops;
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(ProgramPlayFileTest, TheUserPlaysAMatroskaFileAndPausesSeeksAndStopsIt) {
  const auto movie = makeMovie("Holiday Clip.mkv");
  fetchNextLoad(fetched());
  // A receiver that has read the file reports its duration.
  receiver->command(Dict{{"cmd", "media"}, {"duration", int64_t(kMovieSeconds)}});
  startProgram("unix:" + (home.path() / "no-sound-server").string());

  std::string report;
  std::vector<std::string> steps = choose({"expect:combo box:Stand-in TV", "press:page tab:Play a File"}, movie);
  steps.push_back("read:label:File name=Holiday Clip.mkv");
  ASSERT_EQ(drive(steps, report),
            0)
      << report;
  ASSERT_TRUE(waitForText(log(), "Remuxing the file \"" + movie.string() + "\"")) << readFile(log());

  const auto load = mediaMessage(*receiver, "LOAD");
  ASSERT_TRUE(load) << "no LOAD reached the stand-in\n" << readFile(log());
  // The copy is "media<number>.mp4" in the server's media folder, and that is what the TV loads.
  const std::string remuxing = "Remuxing the file \"" + movie.string() + "\" to \"";
  const std::string text = readFile(log());
  const size_t at = text.find(remuxing) + remuxing.size();
  const std::filesystem::path copy = text.substr(at, text.find('"', at) - at);
  EXPECT_TRUE(std::regex_match(copy.filename().string(), std::regex("media[0-9]+\\.mp4"))) << copy;
  EXPECT_EQ(copy.parent_path().filename(), "MediaFiles");
  EXPECT_TRUE(std::filesystem::exists(copy));
  // Its URL: the copy's path, and the token of this play.
  const std::string contentId = (*load)["media"]["contentId"].stringOr("");
  const std::string contentPath = contentId.substr(0, contentId.find('?'));
  EXPECT_TRUE(contentPath.ends_with("/" + copy.filename().string())) << contentId;
  EXPECT_TRUE(std::regex_match(contentId.substr(contentPath.size()), std::regex("\\?token=[0-9a-f]{32}")))
      << contentId;
  const auto fetch = receiver->waitFor([](const Value& e) { return e["event"].stringOr("") == "fetched"; }, 30s);
  ASSERT_TRUE(fetch) << "the stand-in fetched nothing";
  EXPECT_EQ((*fetch)["status"], Value(int64_t(200))) << writeJson(*fetch).value_or("");
  int status = -1;
  const std::string probed = commandOutput("ffprobe -v error -show_entries format=format_name,duration:stream=codec_name "
                                           "-of default=nw=1 " + fetched().string(), &status);
  EXPECT_EQ(status, 0) << probed;
  EXPECT_NE(probed.find("format_name=mov,mp4"), std::string::npos) << probed;
  EXPECT_NE(probed.find("codec_name=h264"), std::string::npos) << probed;
  EXPECT_NE(probed.find("codec_name=aac"), std::string::npos) << probed;
  EXPECT_NE(probed.find("duration=" + std::to_string(kMovieSeconds) + "."), std::string::npos) << probed;

  // Playing: every control with the stop button, the preparation's status
  // gone; the popover's status line names the TV.
  ASSERT_EQ(drive({"shown:push button:Pause", "shown:push button:Stop", "shown:slider:Position",
                   "absent:label:Playback status", "absent:progress bar:Preparation progress",
                   "read:label:Position text=00:00:00 / 00:00:0" + std::to_string(kMovieSeconds),
                   "read:label:Status=Playing file at Stand-in TV (00:00:00)", "press:push button:Pause",
                   "shown:push button:Play", "disabled:slider:Position",
                   "read:label:Status=Paused file at Stand-in TV (00:00:00)"},
                  report),
            0)
      << report;
  EXPECT_TRUE(mediaMessage(*receiver, "PAUSE")) << "no PAUSE reached the stand-in";

  // Resumed, then the slider is moved to 50 %: one seek to half the movie.
  ASSERT_EQ(drive({"press:push button:Play", "shown:push button:Pause", "set:slider:Position=50"}, report), 0)
      << report;
  EXPECT_TRUE(mediaMessage(*receiver, "PLAY")) << "no PLAY reached the stand-in";
  const auto seek = mediaMessage(*receiver, "SEEK");
  ASSERT_TRUE(seek) << "no SEEK reached the stand-in\n" << readFile(log());
  EXPECT_DOUBLE_EQ((*seek)["currentTime"].doubleOr(-1), kMovieSeconds / 2.0);
  EXPECT_EQ(receiver->messagesOfType(kOCMediaNamespace, "SEEK").size(), 1u);
  // The receiver's new position comes back to the window.
  EXPECT_EQ(drive({"read:label:Status=Playing file at Stand-in TV (00:00:04)",
                   "read:label:Position text=00:00:04 / 00:00:0" + std::to_string(kMovieSeconds)},
                  report),
            0)
      << report;

  // Stopped: play button, slider at the start, no stop button.
  ASSERT_EQ(drive({"press:push button:Stop", "shown:push button:Play", "value:slider:Position=0",
                   "disabled:slider:Position", "absent:push button:Stop"},
                  report),
            0)
      << report;
  EXPECT_TRUE(mediaMessage(*receiver, "STOP")) << "no STOP reached the stand-in";

  // Play loads the prepared copy again, without a second remux.
  ASSERT_EQ(drive({"press:push button:Play", "shown:push button:Pause", "shown:push button:Stop"}, report), 0)
      << report;
  ASSERT_TRUE(receiver->waitFor(
      [&](const Value&) { return receiver->messagesOfType(kOCMediaNamespace, "LOAD").size() == 2; }))
      << "Play did not load the copy again";
  const auto loads = receiver->messagesOfType(kOCMediaNamespace, "LOAD");
  // Under a URL of this play's own.
  const std::string again = (*parseJson(loads[1]["data"].stringOr("")))["media"]["contentId"].stringOr("");
  EXPECT_EQ(again.substr(0, again.find('?')), contentPath);
  EXPECT_NE(again, contentId);
  EXPECT_EQ(countOf(readFile(log()), remuxing), 1u);

  // Quitting while it plays stops it first and deletes the copy.
  stopProgram();
  const auto stopAtQuit = receiver->waitFor(
      [&](const Value&) { return stopsAfterTheLastLoad(*receiver) > 0; });
  EXPECT_TRUE(stopAtQuit) << "no STOP reached the stand-in at quit; it got " << messageTypes(*receiver)
                          << "; the program's log:\n"
                          << readFile(log());
  EXPECT_NE(readFile(log()).find("Deleted the temporary file \"" + copy.string() + "\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(copy));
}

// An MP4 with sound, which the TV takes as it is, is served from its own
// folder, never copied; picked while another file plays, it follows that
// file's stop.
TEST_F(ProgramPlayFileTest, AnMP4WithSoundPickedDuringAPlaybackIsServedAsItIsAfterTheStop) {
  const auto first = makeMovie("First.mkv");
  const auto second = makeMovie("Second.mp4");
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  std::string report;
  ASSERT_EQ(drive(choose({"expect:combo box:Stand-in TV", "press:page tab:Play a File"}, first), report), 0) << report;
  ASSERT_TRUE(mediaMessage(*receiver, "LOAD")) << "no LOAD reached the stand-in";
  ASSERT_EQ(drive({"shown:push button:Pause"}, report), 0) << report;

  const auto fetchedSecond = home.path() / "second.bin";
  fetchNextLoad(fetchedSecond);
  ASSERT_EQ(drive(choose({}, second), report), 0) << report;
  ASSERT_TRUE(receiver->waitFor(
      [&](const Value&) { return receiver->messagesOfType(kOCMediaNamespace, "LOAD").size() == 2; }, 30s))
      << "the second file was not loaded\n" << readFile(log());
  // The first file's STOP came before the second LOAD.
  std::vector<std::string> order;
  for (const Value& message : receiver->messages()) {
    const auto data = parseJson(message["data"].stringOr(""));
    const std::string type = data ? (*data)["type"].stringOr("") : "";
    if (message["namespace"].stringOr("") == kOCMediaNamespace && (type == "LOAD" || type == "STOP"))
      order.push_back(type);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"LOAD", "STOP", "LOAD"}));

  const std::string text = readFile(log());
  EXPECT_NE(text.find("Playing the file directly, without remuxing: \"" + second.string() + "\""), std::string::npos)
      << text;
  EXPECT_EQ(countOf(text, "Remuxing the file"), 1u);
  const auto loads = receiver->messagesOfType(kOCMediaNamespace, "LOAD");
  const std::string contentId = (*parseJson(loads[1]["data"].stringOr("")))["media"]["contentId"].stringOr("");
  EXPECT_TRUE(contentId.substr(0, contentId.find('?')).ends_with("/Second.mp4")) << contentId;
  // The first file was fetched too (the fixture's fetch): the second fetch is this file's.
  ASSERT_TRUE(receiver->waitFor([&](const Value&) { return receiver->eventCount("fetched") == 2; }, 30s))
      << "the stand-in did not fetch the second file";
  EXPECT_TRUE(readFile(fetchedSecond) == readFile(second)) << "the stand-in got other bytes than the file";
  EXPECT_EQ(drive({"shown:push button:Pause", "shown:push button:Stop"}, report), 0) << report;
  // The first file's copy went when the second was taken.
  EXPECT_EQ(countOf(text, "Deleted the temporary file"), 1u) << text;

  // Switching to the mirroring tab stops the playback first; the user's own file stays.
  ASSERT_EQ(drive({"press:page tab:Screen Mirroring", "shown:push button:Start Mirroring"}, report), 0) << report;
  EXPECT_TRUE(receiver->waitFor(
      [&](const Value&) { return stopsAfterTheLastLoad(*receiver) > 0; }))
      << "the tab switch sent no STOP";
  EXPECT_TRUE(std::filesystem::exists(second));
}

// The receiver dies while it plays the file: the sender tries to reach the
// TV again (the popover's loss alert meanwhile may be too brief to see here,
// as the TV soon leaves the lists); once the play is over, the status line
// stops naming a playback and the popover and the tab say that the file
// stopped, with the file still chosen and Play offered.
TEST_F(ProgramPlayFileTest, AReceiverThatDiesDuringThePlaybackIsToldInThePopover) {
  const auto movie = makeMovie("Holiday Clip.mkv");
  fetchNextLoad(fetched());
  receiver->command(Dict{{"cmd", "media"}, {"duration", int64_t(kMovieSeconds)}});
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  std::string report;
  std::vector<std::string> steps = choose({"expect:combo box:Stand-in TV", "press:page tab:Play a File"}, movie);
  steps.push_back("read:label:Status=Playing file at Stand-in TV (00:00:00)");
  ASSERT_EQ(drive(steps, report), 0) << report;
  // The TV plays the file when it dies: the sender asks the status of the
  // media after the LOAD's answer said it plays.
  ASSERT_TRUE(receiver->waitFor(
      [&](const Value&) {
        bool loaded = false;
        for (const auto& event : receiver->messages()) {
          if (event["namespace"].stringOr("") != kOCMediaNamespace) continue;
          const auto payload = parseJson(event["data"].stringOr(""));
          const std::string type = payload ? (*payload)["type"].stringOr("") : "";
          if (type == "LOAD") loaded = true;
          if (loaded && type == "GET_STATUS") return true;
        }
        return false;
      },
      30s))
      << logEnd(20);
  receiver.reset();
  // The reconnections give up 81 s after the loss is noticed; each step waits 20 s.
  bool told = false;
  for (int tries = 0; tries < 5 && !told; ++tries)
    told = drive({"shown:label:The file stopped playing on Stand-in TV"}, report) == 0;
  ASSERT_TRUE(told) << report << logEnd(20);
  EXPECT_EQ(drive({"read:label:Status=Currently idle", "expect:push button:Play"}, report), 0)
      << report << logEnd(20);
}

// The TV plays a short file to its end (IDLE for FINISHED, a few seconds
// after its LOAD): the tab offers Play and no Stop, and the status line no
// longer says that it plays. Past the 20 s in which a TV must start playing,
// nothing is sent to the TV for it and nothing blames the TV; Play then plays
// the file again on the same connection.
TEST_F(ProgramPlayFileTest, AFileThatTheTVPlaysToItsEndIsToldAsEnded) {
  const auto movie = makeMovie("Short Clip.mkv");
  receiver->command(Dict{{"cmd", "media"}, {"duration", int64_t(kMovieSeconds)}});
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  std::string report;
  std::vector<std::string> steps =
      choose({"expect:combo box:Stand-in TV", "press:page tab:Play a File"}, movie);
  steps.push_back("read:label:Status=Playing file at Stand-in TV (00:00:00)");
  ASSERT_EQ(drive(steps, report), 0) << report << logEnd(20);
  // The play request came before its LOAD, which came before this.
  const auto loaded = std::chrono::steady_clock::now();
  ASSERT_EQ(receiver->messagesOfType(kOCMediaNamespace, "LOAD").size(), 1u);

  receiver->command(Dict{{"cmd", "finish"}});
  EXPECT_EQ(drive({"shown:push button:Play", "absent:push button:Stop", "read:label:Status=Currently idle"},
                  report),
            0)
      << report << logEnd(20);

  // Past the program's own deadline for a start, then once more through the
  // window, whose thread runs that check.
  std::this_thread::sleep_until(loaded + kStartLimit + 2s);
  EXPECT_EQ(drive({"read:label:Status=Currently idle", "shown:push button:Play",
                   "absent:label:Stand-in TV did not start playing"},
                  report),
            0)
      << report << logEnd(20);
  EXPECT_EQ(readFile(log()).find("The Cast session ends"), std::string::npos) << logEnd(20);
  EXPECT_TRUE(receiver->messagesOfType(kOCMediaNamespace, "STOP").empty()) << messageTypes(*receiver);
  EXPECT_TRUE(receiver->messagesOfType(kOCReceiverNamespace, "STOP").empty()) << messageTypes(*receiver);

  ASSERT_EQ(drive({"press:push button:Play", "shown:push button:Pause", "shown:push button:Stop"}, report), 0)
      << report << logEnd(20);
  EXPECT_EQ(receiver->messagesOfType(kOCMediaNamespace, "LOAD").size(), 2u);
  EXPECT_EQ(receiver->messagesOfType(kOCReceiverNamespace, "LAUNCH").size(), 1u);
}

// The TV is switched off while it leaves the LAUNCH of a file's start
// unanswered: once its start is over and it has left the TV list, the alert
// and the tab say alike that the TV is gone, and nothing says that it did
// not start playing.
TEST_F(ProgramPlayFileTest, AFileStartWhoseTVGoesWhileItsLaunchIsUnansweredIsToldAsTheTVGone) {
  const auto movie = makeMovie("Holiday Clip.mkv");
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  receiver->command(Dict{{"cmd", "hold"}, {"type", "LAUNCH"}});
  std::string report;
  ASSERT_EQ(drive(choose({"expect:combo box:Stand-in TV", "press:page tab:Play a File"}, movie), report), 0)
      << report;
  ASSERT_TRUE(receiver->waitFor([](const Value& e) { return e["event"].stringOr("") == "held"; }, 60s))
      << "no LAUNCH reached the stand-in; " << logEnd(20);

  receiver.reset();
  avahi->unpublish(announcement);
  ASSERT_TRUE(waitForText(log(), "The Cast session ends", 60s)) << logEnd(20);
  ASSERT_TRUE(waitForText(log(), "device removed: Stand-in TV", 60s)) << logEnd(20);
  const std::string gone =
      "The TV is gone: the file stopped playing. Play it again when the TV is back, or choose another TV in "
      "the TV list.";
  // The alert covers the tab, which holds its status.
  EXPECT_EQ(drive({"shown:alert:Stand-in TV is no longer available", "read:label:Playback status=" + gone,
                   "absent:label:Stand-in TV did not start playing"},
                  report),
            0)
      << report << logEnd(20);
}

TEST_F(ProgramPlayFileTest, AFileThatIsNoMovieIsRefused) {
  const auto broken = home.path() / "broken.mkv";
  std::ofstream(broken) << "not a movie";
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  std::string report;
  std::vector<std::string> steps = choose({"expect:combo box:Stand-in TV", "press:page tab:Play a File"}, broken);
  steps.insert(steps.end(), {"read:label:Playback status=Sorry, this file is not supported\nThe file cannot be read as a media file.",
                             "absent:push button:Stop",
                             "absent:push button:Play", "absent:progress bar:Preparation progress"});
  EXPECT_EQ(drive(steps, report),
            0)
      << report;
  EXPECT_TRUE(waitForText(log(), "Refuse the unsupported video file: " + broken.string()));
  EXPECT_TRUE(receiver->messagesOfType(kOCMediaNamespace, "LOAD").empty()) << "a refused file was loaded";
}

}  // namespace
}  // namespace crvn::test
