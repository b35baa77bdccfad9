#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/streaming/CRVNLiveStreamAccess.h"
#include "platform/http/HTTPDataResponse.h"
#include "platform/net/HttpClient.h"
#include "tests/corvanetvsdk/streaming/StreamingServerFixture.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/PeerNamespace.h"
#include "tests/support/RawHttp.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;

namespace {

InterfaceAddress interface(std::string name, std::string ipv4, unsigned prefix, bool loopback = false) {
  InterfaceAddress entry;
  entry.name = std::move(name);
  entry.ipv4 = std::move(ipv4);
  entry.prefixLength = prefix;
  entry.isUp = true;
  entry.isLoopback = loopback;
  return entry;
}

// The current device and this computer at any of its addresses; the local
// subnet only while the current device's address is unknown; with no
// current device, this computer alone.
TEST(CRVNLiveStreamAccessTest, TheCurrentDeviceAndThisComputerOrElseTheLocalSubnet) {
  const std::vector<InterfaceAddress> interfaces{interface("lo", "127.0.0.1", 8, true),
                                                 interface("lo", "192.0.2.7", 32, true),
                                                 interface("wlan0", "192.168.1.20", 24)};
  using Device = std::optional<std::vector<std::string>>;
  const Device none;
  const Device unknownAddress = std::vector<std::string>{};
  const Device tv = std::vector<std::string>{"192.168.1.30"};
  struct Case {
    std::string peer;
    Device device;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1", unknownAddress, true},
      {"127.0.0.2", tv, true},
      {"::1", tv, true},
      {"192.168.1.30", tv, true},
      {"::ffff:192.168.1.30", tv, true},
      {"192.168.1.31", tv, false},  // another computer on the LAN
      {"192.168.1.20", tv, true},   // this computer at its LAN address
      {"::ffff:192.168.1.20", tv, true},
      {"192.0.2.7", tv, true},
      {"192.168.1.31", unknownAddress, true},  // the device's address is unknown: the subnet
      {"192.168.1.20", unknownAddress, true},
      {"192.168.2.31", unknownAddress, false},
      {"192.0.2.8", unknownAddress, false},  // loopback interfaces make no subnet
      {"10.0.0.1", unknownAddress, false},
      {"not an address", unknownAddress, false},
      {"192.168.1.30", none, false},  // nothing plays: no device, not even on our subnet
      {"192.168.1.20", none, true},
      {"127.0.0.1", none, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    EXPECT_EQ(CRVNLiveStreamAccess::mayRequest(c.peer, c.device, [&] { return interfaces; }), c.allowed);
  }
}

// The television's own requests cost no look at this computer's interfaces.
TEST(CRVNLiveStreamAccessTest, TheCurrentDeviceIsServedWithoutListingTheInterfaces) {
  int listed = 0;
  const auto interfaces = [&] {
    ++listed;
    return std::vector<InterfaceAddress>{interface("wlan0", "192.168.1.20", 24)};
  };
  const std::optional<std::vector<std::string>> tv = std::vector<std::string>{"192.168.1.30"};
  EXPECT_TRUE(CRVNLiveStreamAccess::mayRequest("192.168.1.30", tv, interfaces));
  EXPECT_TRUE(CRVNLiveStreamAccess::mayRequest("127.0.0.1", tv, interfaces));
  EXPECT_EQ(listed, 0);
  EXPECT_FALSE(CRVNLiveStreamAccess::mayRequest("192.168.1.31", tv, interfaces));
  EXPECT_EQ(listed, 1);
}

// With no current device, only this computer, at any of its addresses: no
// other computer of the network, not even on our subnet.
TEST(CRVNLiveStreamAccessTest, WithoutACurrentDeviceOnlyThisComputer) {
  const std::vector<InterfaceAddress> interfaces{interface("lo", "127.0.0.1", 8, true),
                                                 interface("wlan0", "192.168.1.20", 24)};
  const std::pair<std::string, bool> cases[] = {
      {"127.0.0.1", true},     {"::1", true},       {"192.168.1.20", true},   {"::ffff:192.168.1.20", true},
      {"192.168.1.31", false}, {"10.0.0.1", false}, {"not an address", false}};
  for (const auto& [peer, allowed] : cases)
    EXPECT_EQ(CRVNLiveStreamAccess::isThisComputer(peer, interfaces), allowed) << peer;
}

// Peers at other addresses: this computer is 10.77.0.1 (and loopback); in a
// peer namespace on its subnet, the television is 10.77.0.2 and another
// computer of the network 10.77.0.3. The server listens on every address,
// so that this computer reaches it at 10.77.0.1 too.
constexpr char kThisComputer[] = "10.77.0.1";
constexpr char kTelevision[] = "10.77.0.2";
constexpr char kStranger[] = "10.77.0.3";

class LiveStreamPeersTest : public StreamingServerFixture {
 protected:
  void SetUp() override {
    if (!isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    std::string why;
    lan = PeerNamespace::create("ls", &why);
    ASSERT_TRUE(lan) << why;
    ASSERT_EQ(runCommand({"ip", "-n", lan->name(), "addr", "add", std::string(kStranger) + "/24", "dev",
                          lan->peerLink()}),
              0);
    interfaceAddress = "0.0.0.0";
    StreamingServerFixture::SetUp();
    delegate.script.push_back({Data{1, 2, 3}, 0, 0, 1, 1});
  }
  bool onLan(const std::string& source) const { return source == kTelevision || source == kStranger; }
  // Runs the work on a thread in the peer namespace, where the sockets it
  // opens belong; its result.
  template <typename Work>
  auto onLanThread(Work work) {
    decltype(work()) result{};
    std::thread([&] {
      const int fd = open(("/run/netns/" + lan->name()).c_str(), O_RDONLY | O_CLOEXEC);
      const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
      if (fd >= 0) close(fd);
      if (entered) result = work();
    }).join();
    return result;
  }
  int statusFrom(const std::string& source, const std::string& target) {
    auto request = [&] {
      RawHttpConnection client(port, source, source == "127.0.0.1" ? source : std::string(kThisComputer));
      if (!client.connected()) return -1;
      client.send("GET " + target + " HTTP/1.1\r\nHost: tv\r\nConnection: close\r\n\r\n");
      return parseRawResponse(client.readAll()).status;
    };
    return onLan(source) ? onLanThread(request) : request();
  }
  // What curl, from that source address, got for the target: the status
  // and the body.
  std::pair<std::string, std::string> curlFrom(const std::string& source, const std::string& target,
                                               const std::string& range = {}) {
    const std::string command = (onLan(source) ? "ip netns exec " + lan->name() + " " : std::string()) +
                                "curl -s --interface " + source + (range.empty() ? "" : " -r " + range) +
                                " -w '\\n%{http_code}' 'http://" +
                                (source == "127.0.0.1" ? source : std::string(kThisComputer)) + ":" +
                                std::to_string(port) + target + "'";
    const std::string out = commandOutput(command);
    const size_t end = out.rfind('\n');
    if (end == std::string::npos) return {out, {}};
    return {out.substr(end + 1), out.substr(0, end)};
  }
  std::string logText() {
    CRVNLogger::instance().waitUntilWritten();
    std::ifstream in(CRVNLogger::instance().logDirURL() / "corvanetv.log");
    std::stringstream text;
    text << in.rdbuf();
    CRVNLogger::instance().closeLogFile();
    return text.str();
  }
  static size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }
  // Sends the stranger's `answers` + 1 requests for the target on one
  // connection: how many of them were answered 404 before its connection
  // was held (waited for, boundedly).
  size_t answersBeforeTheHold(const std::string& target, size_t answers) {
    const size_t heldBefore = server->numberOfHeldConnections();
    std::unique_ptr<RawHttpConnection> client;
    const size_t answered = onLanThread([&] {
      client = std::make_unique<RawHttpConnection>(port, kStranger, kThisComputer);
      std::string requests;
      for (size_t i = 0; i <= answers; ++i) requests += "GET " + target + " HTTP/1.1\r\nHost: tv\r\n\r\n";
      client->send(requests);
      size_t count = 0;
      for (; count < answers; ++count) {
        const auto response = client->readResponse();
        if (!response || response->status != 404) break;
      }
      return count;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server->numberOfHeldConnections() == heldBefore && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server->numberOfHeldConnections() == heldBefore + 1 ? answered : 0;
  }
  std::unique_ptr<PeerNamespace> lan;
};

// Every HLS context id and every relayed HLS URL answers a short playlist.
class PlaylistRoutes : public CRVNStreamRoutes {
 public:
  std::shared_ptr<HTTPResponse> hlsWrapperResponse(const std::string&, CRVNHTTPConnection&, bool) override {
    return playlist();
  }
  std::shared_ptr<HTTPResponse> ccHLSProxyResponse(const std::string&, CRVNHTTPConnection&, bool) override {
    return playlist();
  }

 private:
  static std::shared_ptr<HTTPResponse> playlist() {
    const std::string text = "#EXTM3U\n#EXT-X-ENDLIST\n";
    return std::make_shared<HTTPDataResponse>(Data(text.begin(), text.end()));
  }
};

TEST_F(LiveStreamPeersTest, OnlyTheCurrentDeviceAndThisComputerGetTheLiveStream) {
  EXPECT_EQ(statusFrom(kStranger, screenTarget("/spiegel")),
            404);  // no current device: nothing plays to anyone else
  EXPECT_EQ(statusFrom(kThisComputer, screenTarget("/spiegel")), 200);

  host->rendererType = 0;  // a current device whose address is unknown: the local subnet
  EXPECT_EQ(statusFrom("127.0.0.1", screenTarget("/spiegel")), 200);
  EXPECT_EQ(statusFrom(kStranger, screenTarget("/spiegel")), 200);
  EXPECT_EQ(statusFrom(kStranger, "/ping"), 200);  // not a live stream

  host->deviceAddresses = {kTelevision};
  EXPECT_EQ(statusFrom(kTelevision, screenTarget("/spiegel")), 200);
  EXPECT_EQ(statusFrom(kStranger, screenTarget("/spiegel")), 404);
  EXPECT_EQ(statusFrom(kStranger, "/mirror/abc"), 404);
  // This computer, at each of its addresses.
  EXPECT_EQ(statusFrom(kThisComputer, screenTarget("/spiegel")), 200);
  EXPECT_EQ(statusFrom("127.0.0.1", screenTarget("/spiegel")), 200);
}

// The ping and the program's resources answer the television and this
// computer, as every route does; another computer of the network gets 404,
// within the budget of its misses: past it, no answer at all.
TEST_F(LiveStreamPeersTest, ThePingAndTheResourcesAnswerOnlyTheTelevisionAndThisComputer) {
  TempDir resources;
  std::ofstream(resources.path() / "capabilities.plist") << "<plist/>";
  setenv("CRVN_RESOURCE_DIR", resources.path().c_str(), 1);
  host->deviceAddresses = {kTelevision};
  for (const std::string target : {"/ping", "/bundle/capabilities.plist", "/_bundle/capabilities.plist"}) {
    EXPECT_EQ(statusFrom(kTelevision, target), 200) << target;
    EXPECT_EQ(statusFrom(kThisComputer, target), 200) << target;
    EXPECT_EQ(statusFrom("127.0.0.1", target), 200) << target;
    EXPECT_EQ(statusFrom(kStranger, target), 404) << target;
  }
  // A stranger's burst of misses is 40, three spent above: it has 37 more
  // answers, and its next request is held unanswered.
  EXPECT_EQ(answersBeforeTheHold("/bundle/capabilities.plist", 37), 37u);
  unsetenv("CRVN_RESOURCE_DIR");
}

// A request is logged with what became of it: a stranger's past its budget
// of misses as not answered, not as "404 Not Found".
TEST_F(LiveStreamPeersTest, ARequestHeldUnansweredIsLoggedAsSuch) {
  TempHome home;
  CRVNLogger::instance().reloadPathsForTesting();
  CRVNLogger::instance().prepare();
  host->chromecast = true;
  host->rendererType = 0;  // a current device whose address is unknown: the local subnet is answered
  EXPECT_EQ(answersBeforeTheHold("/missing.mp4", 40), 40u);
  const std::string log = logText();
  EXPECT_EQ(occurrences(log, ": 404 Not Found"), 40u) << log.substr(0, 2000);
  EXPECT_EQ(occurrences(log, " : GET /missing.mp4 from 10.77.0.3:"), 41u) << log.substr(0, 2000);
  EXPECT_EQ(occurrences(log, ": no answer (too many requests for what is not here)"), 1u);
}

// This computer's streaming proxy fetches for peers on the network: a
// request it relays is theirs, even when it comes from one of our own
// addresses, and gets no stream.
TEST_F(LiveStreamPeersTest, ARequestThatTheProxyRelaysIsNotThisComputers) {
  const std::string url = "http://10.77.0.1:" + std::to_string(port) + "/hls_native/abc";
  CRVNStreamRoutes::install(std::make_shared<PlaylistRoutes>());
  EXPECT_EQ(HttpClient::perform({.url = url}).status, 200);
  EXPECT_EQ(HttpClient::perform({.url = url, .onBehalfOfPeer = true}).status, 404);
  // And it never reaches the server through loopback.
  const auto relayed = HttpClient::perform(
      {.url = "http://127.0.0.1:" + std::to_string(port) + "/ping", .onBehalfOfPeer = true});
  EXPECT_EQ(relayed.status, 0);
  EXPECT_EQ(relayed.errorKind, HttpErrorKind::CouldNotConnect) << relayed.error;
}

// A peer that guesses HLS ids or relayed HLS URLs gets nothing and one log
// line, while the current device is served.
TEST_F(LiveStreamPeersTest, GuessedHLSIdsAreRefusedWithOneLogLineWhileTheDeviceIsServed) {
  TempHome home;
  CRVNLogger::instance().reloadPathsForTesting();
  CRVNLogger::instance().prepare();
  CRVNStreamRoutes::install(std::make_shared<PlaylistRoutes>());
  host->chromecast = true;  // as in the application: no line when the last connection closes
  host->deviceAddresses = {kTelevision};
  const std::string routes[] = {"/hls_native/", "/hls/", "/hlswrapper/seg.ts?src="};
  // Fewer than a stranger's burst of connections, past which the server
  // closes them at the accept.
  for (int i = 0; i < 30; ++i) {
    const std::string id = routes[i % 3] + std::to_string(1000000 + i);
    ASSERT_EQ(statusFrom(kStranger, id), 404) << id;
    if (i % 10 == 0) {
      EXPECT_EQ(statusFrom(kTelevision, "/hls_native/abc"), 200);
      EXPECT_EQ(statusFrom(kTelevision, "/hlswrapper/index.m3u8?src=aHR0cDovL2V4YW1wbGUuY29tLw=="), 200);
    }
  }
  const std::string log = logText();
  EXPECT_EQ(occurrences(log, "Refusing /hls"), 1u) << log.substr(0, 2000);
  EXPECT_EQ(log.find("1000015"), std::string::npos);
  EXPECT_LT(log.size(), size_t(8192)) << log.substr(0, 2000);
}

// While a file plays, the file goes to the television of the play and to
// this computer at each of its addresses, whole or by ranges; another
// computer of the network gets 404, and its requests one log line.
TEST_F(LiveStreamPeersTest, ThePlayedFileGoesOnlyToTheCurrentDeviceAndThisComputer) {
  TempHome home;
  CRVNLogger::instance().reloadPathsForTesting();
  CRVNLogger::instance().prepare();
  host->chromecast = true;
  std::string body(30000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 23);
  std::ofstream(outside.path() / "played.mp4") << body;
  std::ofstream(media.path() / "converted.mp4") << body;
  server->setDocumentRoot("/");
  host->deviceAddresses = {kTelevision};
  // The status a peer got, and how many bytes when they are not the expected ones.
  auto answer = [&](const std::string& source, const std::string& target, const std::string& range,
                    const std::string& expected) {
    const auto [status, received] = curlFrom(source, target, range);
    return received == expected ? status
                                : status + " with " + std::to_string(received.size()) + " other bytes";
  };

  for (const auto& file : {outside.path() / "played.mp4", media.path() / "converted.mp4"}) {
    SCOPED_TRACE(file.string());
    const auto address = server->URLForLocalPath(file.string());
    ASSERT_TRUE(address);
    const std::string target = targetOf(*address);
    EXPECT_EQ(answer(kStranger, target, "", ""), "404");
    EXPECT_EQ(answer(kStranger, target, "1000-1999", ""), "404");
    for (int i = 0; i < 10; ++i) ASSERT_EQ(statusFrom(kStranger, target), 404);
    EXPECT_EQ(answer(kTelevision, target, "", body), "200");
    EXPECT_EQ(answer(kTelevision, target, "1000-1999", body.substr(1000, 1000)), "206");
    EXPECT_EQ(answer(kThisComputer, target, "", body), "200");
    EXPECT_EQ(answer("127.0.0.1", target, "29000-", body.substr(29000)), "206");
  }
  EXPECT_EQ(curlFrom(kStranger, "/ping").first, "404");

  const std::string log = logText();
  EXPECT_EQ(occurrences(log, "Refusing "), 1u) << log.substr(0, 2000);
  EXPECT_EQ(occurrences(log, std::string("Request from: ") + kStranger), 0u) << log.substr(0, 2000);
}

// A host that takes the television's address (or any program on this
// computer) gets neither the screen nor the file played without the token
// that only the receiver was given, and no screen at all while no mirroring
// runs; the log keeps only the start of a token.
TEST_F(LiveStreamPeersTest, TheStreamAndTheFileAnswerOnlyTheTokenOfTheirPlayFromTheTelevisionsAddressToo) {
  TempHome home;
  CRVNLogger::instance().reloadPathsForTesting();
  CRVNLogger::instance().prepare();
  host->deviceAddresses = {kTelevision};
  std::ofstream(outside.path() / "played.mp4") << "file-bytes";
  server->setDocumentRoot("/");
  server->_updateServerURLWithIPAddress(kThisComputer);
  const auto fileURL = server->URLForLocalPath((outside.path() / "played.mp4").string());
  ASSERT_TRUE(fileURL);
  const std::string file = targetOf(*fileURL);
  const std::string filePath = file.substr(0, file.find('?'));
  const std::string screen = CRVNStreamToken::screenToken();
  const std::string fileToken = file.substr(file.find("token=") + 6);
  ASSERT_EQ(fileToken.size(), CRVNStreamToken::kLength);
  const std::string wrong = CRVNStreamToken::make();
  std::string upper = screen;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  const std::string stream = "/spiegel?alias=CAST&chunked=true";
  struct Case {
    std::string target;
    int status;
  };
  const Case cases[] = {
      {stream, 404},
      {stream + "&token=", 404},
      {stream + "&token=" + wrong, 404},
      {stream + "&token=" + screen.substr(0, 31), 404},
      {stream + "&token=" + screen + "0", 404},
      {stream + "&token=" + upper, 404},
      {stream + "&xtoken=" + screen, 404},
      {stream + "&token=" + fileToken, 404},  // a file's token is not the screen's
      {"/spiegel?alias=CAST&token=" + screen, 200},
      {"/spiegel?token=" + screen + "&alias=CAST", 200},
      {filePath, 404},
      {filePath + "?token=" + wrong, 404},
      {filePath + "?token=" + screen, 404},
      {file, 200},
  };
  for (const char* source : {kTelevision, kThisComputer})
    for (const auto& c : cases)
      EXPECT_EQ(statusFrom(source, c.target), c.status) << source << " " << c.target;

  // The mirroring stops: from the Stop on its URL answers nothing, to the
  // receiver neither, while it stops, once the engine is idle, and once the
  // next mirroring starts, before that one has its URL.
  CRVNStreamToken::retireScreenToken();
  for (const bool idle : {false, true, false}) {
    delegate.idle = idle;
    EXPECT_EQ(statusFrom(kTelevision, "/spiegel?alias=CAST&token=" + screen), 404) << idle;
  }
  // The next mirroring has a URL of its own.
  const std::string next = CRVNStreamToken::renewScreenToken();
  EXPECT_EQ(statusFrom(kTelevision, "/spiegel?alias=CAST&token=" + screen), 404);
  EXPECT_EQ(statusFrom(kTelevision, "/spiegel?alias=CAST&token=" + next), 200);
  // So does the next play of the file, and its stop ends the last one.
  const auto again = server->URLForLocalPath((outside.path() / "played.mp4").string());
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *fileURL);
  EXPECT_EQ(statusFrom(kTelevision, file), 404);
  EXPECT_EQ(statusFrom(kTelevision, targetOf(*again)), 200);
  server->withdrawFile((outside.path() / "played.mp4").string());
  EXPECT_EQ(statusFrom(kTelevision, targetOf(*again)), 404);

  const std::string log = logText();
  for (const auto& token : {screen, next, fileToken}) {
    EXPECT_EQ(log.find(token), std::string::npos) << token;
    EXPECT_EQ(log.find(token.substr(0, 8)), std::string::npos) << token;
  }
}

}  // namespace
