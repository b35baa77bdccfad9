#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNDLNA/CRVNDLNAMediaController.h"
#include "platform/upnp/PLT_XmlHelper.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/UPnPFakes.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAVTransport = "urn:schemas-upnp-org:service:AVTransport:1";

class CRVNDLNAMediaControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctrlPoint = PLT_CtrlPoint::Create(network.environment());
    controller = CRVNDLNAMediaController::create(ctrlPoint);
    controller->setRouting(
        {.addMediaRenderer = [this](std::shared_ptr<CRVNRendererDevice> device) { added.push_back(device); },
         .removeDeviceWithUUID = [this](const std::string& uuid,
                                        const std::string& host) { removed.push_back(uuid + "@" + host); },
         .sendDeviceDescription =
             [this](std::shared_ptr<CRVNRendererDeviceDescription> description) {
               descriptions.push_back(description);
             }});
    ctrlPoint->Start();
    network.http->setActionHandler([this](const HttpRequest& request) {
      bodies.push_back(request.body);
      HttpResponse response;
      response.status = answerStatus;
      response.body = answerBody;
      return response;
    });
  }
  void TearDown() override { loop.runUntilIdle(); }

  PLT_DeviceDataReference findRenderer() {
    renderer.serve(*network.http);
    network.transport->deliver(renderer.searchAnswer("urn:schemas-upnp-org:device:MediaRenderer:1"),
                               renderer.host);
    loop.runUntilIdle();
    loop.advance(200ms);
    return controller->FindRenderer(renderer.uuid);
  }
  // Runs one action and answers it with the body; the outcomes it got.
  std::vector<CRVNDLNAActionResult> run(const std::function<void(CRVNMediaController::Completion)>& send) {
    std::vector<CRVNDLNAActionResult> outcomes;
    send([&](CRVNDLNAActionResult result) { outcomes.push_back(std::move(result)); });
    loop.runUntilIdle();
    return outcomes;
  }

  test::FakeMainLoop loop;
  test::FakeUPnPNetwork network;
  test::FakeRendererDocuments renderer;
  std::shared_ptr<PLT_CtrlPoint> ctrlPoint;
  std::shared_ptr<CRVNDLNAMediaController> controller;
  std::vector<std::shared_ptr<CRVNRendererDevice>> added;
  std::vector<std::string> removed;
  std::vector<std::shared_ptr<CRVNRendererDeviceDescription>> descriptions;
  std::vector<std::string> bodies;
  int answerStatus = 200;
  std::string answerBody;
};

}  // namespace

TEST_F(CRVNDLNAMediaControllerTest, AFoundRendererEntersTheRegistryAsADeviceRecord) {
  renderer.extraDeviceElements =
      "<X_ScreenResolution>1920x1080</X_ScreenResolution><ProductCap>Y2016</ProductCap>";
  ASSERT_TRUE(findRenderer());
  ASSERT_EQ(added.size(), 1u);
  const auto& device = added[0];
  EXPECT_EQ(device->uuid(), renderer.uuid);
  EXPECT_EQ(device->friendlyName(), "Test Renderer");
  EXPECT_EQ(device->modelName(), "TestModel");
  EXPECT_EQ(device->modelNumber(), "7");
  EXPECT_EQ(device->manufacturer(), "Test Maker");
  EXPECT_EQ(device->location(), renderer.location());
  EXPECT_EQ(device->host(), renderer.host);
  EXPECT_EQ(device->iconURL(), renderer.base() + "/icon.png");
  EXPECT_EQ(device->resolution(), "1920x1080");
  EXPECT_EQ(device->productCap(), "Y2016");
  EXPECT_EQ(device->mrType(), CRVNRendererType::DLNA);
  EXPECT_TRUE(device->canMute());
  EXPECT_TRUE(device->canControlVolume());
  // It was asked for its formats, and nothing was subscribed to.
  size_t protocolRequests = 0;
  for (const auto& request : network.http->requests()) {
    EXPECT_NE(request.method, "SUBSCRIBE");
    protocolRequests += request.body.find("GetProtocolInfo") != std::string::npos;
  }
  EXPECT_EQ(protocolRequests, 1u);
  EXPECT_TRUE(descriptions.empty());

  network.transport->deliver(renderer.notify("ssdp:byebye"), renderer.host, true);
  loop.runUntilIdle();
  // The registry is told which device left: a record of the same uuid from
  // another host may be listed there.
  EXPECT_EQ(removed, std::vector<std::string>{renderer.uuid + "@" + renderer.host});
}

TEST_F(CRVNDLNAMediaControllerTest, RendererChecksDecideWhatIsListed) {
  renderer.withMute = false;
  findRenderer();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_FALSE(added[0]->canMute());
  EXPECT_TRUE(added[0]->canControlVolume());

  test::FakeRendererDocuments noTransport;
  noTransport.host = "10.77.0.3";
  noTransport.uuid = "no-transport";
  noTransport.serve(*network.http);
  std::string description = noTransport.description();
  description.replace(description.find("AVTransport:1"), 13, "Other:1");
  network.http->setBody(noTransport.location(), description);
  network.http->setBody(noTransport.base() + "/upnp/AVTransport.xml",
                        test::FakeRendererDocuments::plainSCPD());
  network.transport->deliver(noTransport.searchAnswer("upnp:rootdevice"), noTransport.host);
  loop.runUntilIdle();
  loop.advance(200ms);
  EXPECT_EQ(added.size(), 1u);
}

TEST_F(CRVNDLNAMediaControllerTest, ActionsSendTheirArgumentsWithInstanceZero) {
  auto device = findRenderer();
  ASSERT_TRUE(device);
  answerBody = test::soapAnswer("SetAVTransportURI", kAVTransport, {});
  auto outcomes = run([&](auto done) {
    controller->SetAVTransportURI(device, "http://10.77.0.1:8080/a.mp4", "<DIDL-Lite/>", done);
  });
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].succeeded());
  EXPECT_NE(
      bodies.back().find("<InstanceID>0</InstanceID><CurrentURI>http://10.77.0.1:8080/a.mp4</CurrentURI>"
                         "<CurrentURIMetaData>&lt;DIDL-Lite/&gt;</CurrentURIMetaData>"),
      std::string::npos);
  answerBody = test::soapAnswer("Play", kAVTransport, {});
  run([&](auto done) { controller->Play(device, done); });
  EXPECT_NE(bodies.back().find("<Speed>1</Speed>"), std::string::npos);

  struct Case {
    float seconds;
    const char* target;
  };
  for (const Case& c : {Case{59.9f, "00:00:59"}, Case{3725.9f, "01:02:05"}, Case{90061.f, "25:01:01"},
                        Case{-3.f, "00:00:00"}}) {
    EXPECT_EQ(CRVNDLNAMediaController::seekTarget(c.seconds), c.target) << c.seconds;
  }
  answerBody = test::soapAnswer("Seek", kAVTransport, {});
  run([&](auto done) { controller->Seek(device, 3725.9f, done); });
  EXPECT_NE(bodies.back().find("<Unit>REL_TIME</Unit><Target>01:02:05</Target>"), std::string::npos);
}

TEST_F(CRVNDLNAMediaControllerTest, FailuresAndTimeOutsEndTheActionOnce) {
  auto device = findRenderer();
  ASSERT_TRUE(device);
  answerStatus = 500;
  answerBody = test::soapFault(718, "Invalid InstanceID");
  auto outcomes = run([&](auto done) { controller->SetAVTransportURI(device, "u", "", done); });
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].kitResult, CRVNDLNAActionResult::kKitFailure);
  EXPECT_EQ(outcomes[0].upnpErrorCode, 718);
  EXPECT_EQ(outcomes[0].errorText, "Invalid InstanceID");

  answerBody = "<html>gateway error</html>";
  outcomes = run([&](auto done) { controller->SetAVTransportURI(device, "u", "", done); });
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].upnpErrorCode, 0);
  EXPECT_EQ(outcomes[0].errorText, "Action SetAVTransportURI failed.");

  network.http->setActionHandler([](const HttpRequest&) {
    HttpResponse response;
    response.error = "Operation timed out after 20001 milliseconds with 0 bytes received";
    return response;
  });
  outcomes = run([&](auto done) { controller->Stop(device, done); });
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].kitResult, CRVNDLNAActionResult::kKitTimeout);

  // A device that is gone still ends its action, once.
  outcomes = run([&](auto done) { controller->Play(nullptr, done); });
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].errorText, "Action Play failed.");
}

TEST_F(CRVNDLNAMediaControllerTest, ACompletionWhoseTaskIsGoneIsStillCalledOnceAndHoldsNothing) {
  auto device = findRenderer();
  ASSERT_TRUE(device);
  network.http->setHoldActions(true);
  auto task = std::make_shared<int>(7);
  std::weak_ptr<int> weakTask = task;
  int calls = 0;
  controller->GetPositionInfo(device, [weakTask, &calls](CRVNDLNAActionResult) {
    ++calls;
    EXPECT_FALSE(weakTask.lock());
  });
  task.reset();
  EXPECT_TRUE(weakTask.expired());
  HttpResponse answer;
  answer.status = 200;
  answer.body = test::soapAnswer("GetPositionInfo", kAVTransport, {});
  network.http->releaseHeldActions(answer);
  network.http->releaseHeldActions(answer);
  loop.runUntilIdle();
  EXPECT_EQ(calls, 1);
}

TEST_F(CRVNDLNAMediaControllerTest, InformationAnswersAreReadForTheEngine) {
  auto device = findRenderer();
  ASSERT_TRUE(device);
  answerBody = test::soapAnswer(
      "GetTransportInfo", kAVTransport,
      {{"CurrentTransportState", "PLAYING"}, {"CurrentTransportStatus", "OK"}, {"CurrentSpeed", "1/2"}});
  auto outcomes = run([&](auto done) { controller->GetTransportInfo(device, done); });
  ASSERT_TRUE(outcomes.at(0).transportInfo);
  EXPECT_EQ(outcomes[0].transportInfo->state, "PLAYING");
  EXPECT_EQ(outcomes[0].transportInfo->speed, 1);

  const std::vector<std::pair<std::string, std::string>> position = {
      {"Track", "1"},
      {"TrackDuration", "0:01:40"},
      {"TrackMetaData", "<DIDL-Lite/>"},
      {"TrackURI", "http://10.77.0.1:8080/a&amp;b.mp4"},
      {"RelTime", "0:00:03.500"},
      {"AbsTime", "NOT_IMPLEMENTED"},
      {"RelCount", "2147483647"},
      {"AbsCount", "2147483647"}};
  answerBody = test::soapAnswer("GetPositionInfo", kAVTransport, position);
  outcomes = run([&](auto done) { controller->GetPositionInfo(device, done); });
  ASSERT_TRUE(outcomes.at(0).positionInfo);
  EXPECT_EQ(outcomes[0].positionInfo->track, 1);
  EXPECT_DOUBLE_EQ(outcomes[0].positionInfo->trackDuration, 100);
  EXPECT_DOUBLE_EQ(outcomes[0].positionInfo->trackPosition, 3.5);
  // The XML text is unescaped once: "&amp;" in the URI's own text stays.
  EXPECT_EQ(outcomes[0].positionInfo->trackURI, "http://10.77.0.1:8080/a&amp;b.mp4");
  EXPECT_EQ(outcomes[0].positionInfo->trackMetadata, "<DIDL-Lite/>");

  auto broken = position;
  broken[6].second = "NOT_IMPLEMENTED";
  answerBody = test::soapAnswer("GetPositionInfo", kAVTransport, broken);
  outcomes = run([&](auto done) { controller->GetPositionInfo(device, done); });
  EXPECT_EQ(outcomes.at(0).kitResult, CRVNDLNAActionResult::kKitUnreadableAnswer);

  answerBody = test::soapAnswer("GetMediaInfo", kAVTransport,
                                {{"NrTracks", "1"},
                                 {"MediaDuration", "0:01:40"},
                                 {"CurrentURI", "http://x/a"},
                                 {"CurrentURIMetaData", "m"}});
  outcomes = run([&](auto done) { controller->GetMediaInfo(device, done); });
  ASSERT_TRUE(outcomes.at(0).mediaInfo);
  EXPECT_EQ(outcomes[0].mediaInfo->currentURI, "http://x/a");

  answerBody =
      test::soapAnswer("GetProtocolInfo", "urn:schemas-upnp-org:service:ConnectionManager:1",
                       {{"Source", ""}, {"Sink", "http-get:*:video/mp4:*,,http-get:*:video/mpeg:*"}});
  outcomes = run([&](auto done) { controller->GetProtocolInfo(device, done); });
  ASSERT_TRUE(outcomes.at(0).protocolInfo);
  ASSERT_EQ(descriptions.size(), 1u);
  EXPECT_EQ(descriptions[0]->supportedFormats(),
            (std::vector<std::string>{"http-get:*:video/mp4:*", "http-get:*:video/mpeg:*"}));
  EXPECT_EQ(descriptions[0]->friendlyName(), "Test Renderer");
}

TEST_F(CRVNDLNAMediaControllerTest, VolumeIsAFractionOfTheRangeEvenWithoutOne) {
  struct Case {
    float fraction;
    int64_t maximum;
    bool zeroFail;
    int desired;
  };
  for (const Case& c : {Case{0.004f, 100, false, 0}, Case{0.004f, 100, true, 1}, Case{1.7f, 100, false, 100},
                        Case{0.5f, 0, false, 50}, Case{-1.f, 30, false, 0}, Case{0.5f, 30, false, 15}}) {
    EXPECT_EQ(CRVNDLNAMediaController::desiredVolume(c.fraction, c.maximum, c.zeroFail), c.desired)
        << c.fraction << " of " << c.maximum;
  }
  renderer.volumeMaximum = 0;  // a range ending at 0 reads as 0 to 100
  auto device = findRenderer();
  ASSERT_TRUE(device);
  answerBody = test::soapAnswer("GetVolume", "urn:schemas-upnp-org:service:RenderingControl:1",
                                {{"CurrentVolume", "25"}});
  std::vector<CRVNDLNAActionResult> outcomes;
  EXPECT_TRUE(
      controller->GetVolume(device, [&](CRVNDLNAActionResult result) { outcomes.push_back(result); }));
  loop.runUntilIdle();
  ASSERT_TRUE(outcomes.at(0).volume);
  EXPECT_FLOAT_EQ(*outcomes[0].volume, 0.25f);
  answerBody = test::soapAnswer("SetVolume", "urn:schemas-upnp-org:service:RenderingControl:1", {});
  EXPECT_TRUE(controller->SetVolume(device, 0.3f, [](CRVNDLNAActionResult) {}));
  loop.runUntilIdle();
  EXPECT_NE(bodies.back().find("<Channel>Master</Channel><DesiredVolume>30</DesiredVolume>"),
            std::string::npos);
}

TEST_F(CRVNDLNAMediaControllerTest, RenderingControlActionsAnswerFalseWithoutTheService) {
  bool called = false;
  auto done = [&](CRVNDLNAActionResult) { called = true; };
  EXPECT_FALSE(controller->SetVolume(nullptr, 0.5f, done));
  EXPECT_FALSE(controller->SetMute(nullptr, true, done));
  EXPECT_FALSE(controller->GetVolume(nullptr, done));
  EXPECT_FALSE(controller->GetMute(nullptr, done));
  loop.runUntilIdle();
  EXPECT_FALSE(called);
}
