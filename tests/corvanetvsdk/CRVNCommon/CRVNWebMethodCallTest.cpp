#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNDLNAWebMethodCall.h"
#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNPairResponseParser.h"
#include "corvanetvsdk/CRVNCommon/WebServiceAccess/WebMethodResponseParser.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/SerialQueue.h"
#include "tests/support/HttpRecorder.h"
#include "tests/support/SilentPort.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;
using namespace std::chrono_literals;

namespace {

// Collects the ends a call reports, on a queue of its own.
class Ends {
 public:
  Ends() : queue_(SerialQueue::create("test.webmethod.ends")) {}
  ~Ends() { queue_->shutdown(); }

  void attach(CRVNWebMethodCall& call) {
    call.setCompletionHandlerBlock(
        [this](const std::shared_ptr<CRVNWebMethodCall>& ended) {
          std::lock_guard lock(mutex_);
          statuses_.push_back(ended->status());
          changed_.notify_all();
        },
        queue_);
  }
  // The statuses reported, once `count` arrived or after the wait.
  std::vector<int32_t> await(size_t count, std::chrono::milliseconds wait = 30s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return statuses_.size() >= count; });
    return statuses_;
  }

 private:
  std::shared_ptr<SerialQueue> queue_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int32_t> statuses_;
};

std::shared_ptr<CRVNWebMethodCall> valuesCall(const std::string& method) {
  return CRVNWebMethodCall::callForMethodName(method,
                                              [] { return std::make_shared<WebMethodResponseParser>(); });
}

}  // namespace

TEST(CRVNWebMethodCallTest, RequestsCarryTheParametersAsTheMethodAndBodyAsk) {
  struct Row {
    const char* name;
    std::string method;
    std::optional<std::string> body;
    std::string path;
    std::string sentBody;
    std::string contentType;
  };
  const Row rows[] = {
      {"GET", "GET", std::nullopt, "/Dir/getThing?a=x%26y&b=%3F&c=1%2B1%3D2", "", ""},
      {"POST form", "POST", std::nullopt, "/Dir/getThing", "a=x%26y&b=%3F&c=1%2B1%3D2",
       "application/x-www-form-urlencoded"},
      {"POST body", "POST", "plain words", "/Dir/getThing?a=x%26y&b=%3F&c=1%2B1%3D2", "plain words",
       "text/plain; charset=utf-8"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HttpRecorder recorder({.body = "<getThingResponse><return>v</return></getThingResponse>"});
    ASSERT_TRUE(recorder.running()) << recorder.error();
    auto call = valuesCall("Dir/getThing");
    call->setHTTPMethod(row.method);
    call->setPostBody(row.body);
    call->addParameterWithName("a", "x&y");
    call->addParameterWithName("b", "?");
    call->addParameterWithName("c", "1+1=2");
    Ends ends;
    ends.attach(*call);
    call->performOnURL(recorder.baseUrl());
    ASSERT_EQ(ends.await(1), std::vector<int32_t>{CRVNWebMethodCall::kStatusParsed});
    const auto requests = recorder.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, row.method);
    EXPECT_EQ(requests[0].path, row.path);
    EXPECT_EQ(requests[0].body, row.sentBody);
    if (!row.contentType.empty()) {
      EXPECT_EQ(requests[0].header("Content-type"), row.contentType);
      EXPECT_EQ(requests[0].header("Content-length"), std::to_string(row.sentBody.size()));
    }
  }
  auto call = valuesCall("m");
  EXPECT_FALSE(call->getPostBody());
  call->setPostBody("x");
  EXPECT_EQ(call->getPostBody(), "   x");
  EXPECT_FALSE(call->setResponseParser(nullptr));
}

TEST(CRVNWebMethodCallTest, AnswersBecomeValuesPairsOrABadResponse) {
  struct Row {
    const char* name;
    bool pairs;
    int status;
    std::string body;
    int32_t expected;
    std::vector<CRVNParsedObject> values;
  };
  const Row rows[] = {
      {"values",
       false,
       200,
       "<ns:getThingResponse xmlns:ns=\"urn:x\"><ns:return>one</ns:return><ns:return/>"
       "<ns:return>two</ns:return></ns:getThingResponse>",
       CRVNWebMethodCall::kStatusParsed,
       {std::string("one"), std::string("two")}},
      {"a bare return",
       false,
       200,
       "<return>only</return>",
       CRVNWebMethodCall::kStatusParsed,
       {std::string("only")}},
      {"pairs",
       true,
       200,
       "<getThingResponse><return type=\"corvane.model.Pair\"><one>7</one><two>TV</two></return>"
       "<return type=\"corvane.model.Pair\"><two>B</two><one>8</one></return></getThingResponse>",
       CRVNWebMethodCall::kStatusParsed,
       {CRVNPair{"7", "TV"}, CRVNPair{"8", "B"}}},
      {"pair of another type",
       true,
       200,
       "<getThingResponse><return type=\"corvane.model.Other\"><one>7</one></return></getThingResponse>",
       CRVNWebMethodCall::kStatusBadResponse,
       {}},
      {"another document element",
       false,
       200,
       "<Envelope><getThingResponse/></Envelope>",
       CRVNWebMethodCall::kStatusBadResponse,
       {}},
      {"not XML", false, 200, "<getThingResponse><return>", CRVNWebMethodCall::kStatusBadResponse, {}},
      {"empty", false, 200, "", CRVNWebMethodCall::kStatusBadResponse, {}},
      {"an error page",
       false,
       500,
       "<getThingResponse><return>x</return></getThingResponse>",
       CRVNWebMethodCall::kStatusBadResponse,
       {}},
      {"an entity",
       false,
       200,
       "<!DOCTYPE r [<!ENTITY e \"expanded\">]><getThingResponse><return>&e;</return></getThingResponse>",
       CRVNWebMethodCall::kStatusParsed,
       {std::string("&e;")}},  // never expanded
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HttpRecorder recorder({.status = row.status, .body = row.body});
    ASSERT_TRUE(recorder.running()) << recorder.error();
    auto call = row.pairs ? CRVNWebMethodCall::callForMethodName(
                                "Dir/getThing", [] { return std::make_shared<CRVNPairResponseParser>(); })
                          : valuesCall("Dir/getThing");
    Ends ends;
    ends.attach(*call);
    call->performOnURL(recorder.baseUrl());
    ASSERT_EQ(ends.await(1), std::vector<int32_t>{row.expected});
    if (row.expected == CRVNWebMethodCall::kStatusParsed) {
      ASSERT_TRUE(call->returnedObject());
      EXPECT_EQ(*call->returnedObject(), row.values);
    } else {
      EXPECT_FALSE(call->returnedObject());
    }
  }
}

TEST(CRVNWebMethodCallTest, FailuresEndOnceWithTheirStatusAndACancelledCallReportsNothing) {
  HttpRecorder recorder;
  ASSERT_TRUE(recorder.running()) << recorder.error();
  const std::string url = recorder.baseUrl();
  recorder.stop();

  auto refused = valuesCall("m");
  Ends ends;
  ends.attach(*refused);
  refused->performOnURL(url);
  EXPECT_EQ(ends.await(1), std::vector<int32_t>{CRVNWebMethodCall::kStatusFailed});
  EXPECT_FALSE(refused->returnedObject());

  // The handler is used once: a second end of the same call reports nothing.
  refused->performOnURL(url);
  EXPECT_EQ(ends.await(2, 1s).size(), 1u);

  // The answer is held until the call is cancelled, so the call cannot have
  // ended before: what comes after the cancel is never reported.
  crvn::test::SilentPort held("127.0.0.1", 0);
  ASSERT_TRUE(held.listening());
  auto cancelled = valuesCall("m");
  Ends cancelledEnds;
  cancelledEnds.attach(*cancelled);
  cancelled->performOnURL("http://127.0.0.1:" + std::to_string(held.port()));
  ASSERT_TRUE(held.takeConnection(10s));
  cancelled->cancel();
  const std::string body = "<mResponse><return>x</return></mResponse>";
  held.answer("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n\r\n" + body);
  EXPECT_TRUE(cancelledEnds.await(1, 1s).empty());
}

TEST(CRVNWebMethodCallTest, ServiceCallsSendNothingWithoutAUsableHost) {
  TempHome home;
  for (const std::string host : {"", "evil.example/path?", "user@host"}) {
    SCOPED_TRACE(host);
    UserDefaults::standard().set(CRVNSettings::kWebServiceHostKey, Value(host));
    auto call = CRVNDLNAWebMethodCall::getRendererCapabilities();
    Ends ends;
    ends.attach(*call);
    call->perform();
    EXPECT_EQ(ends.await(1), std::vector<int32_t>{CRVNWebMethodCall::kStatusFailed});
  }
}

TEST(CRVNWebMethodCallTest, TheCatalogueBuildsItsCallsInTheServicesOrder) {
  CRVNDLNAWebMethodCall::DeviceSDKFields device{
      "Model",      "1.0",  "urn:renderer", "Maker",
      "http://m/x", "A TV", {"mp4", "ts"},  {"AVTransport", "RenderingControl"},
      "uuid:1"};
  const auto add = CRVNDLNAWebMethodCall::addDeviceSDK(device);
  const auto request = add->requestWithURL("http://h:8042/axis2/services");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "http://h:8042/axis2/services/DeviceDirectory/addDeviceSDK");
  EXPECT_EQ(
      request.body,
      "name=Model&version=1.0&type=urn%3Arenderer&mfc=Maker&url=http%3A%2F%2Fm%2Fx&desc=A%20TV&caps=mp4%2Cts"
      "&srvcs=AVTransport&srvcs=RenderingControl&udn=uuid%3A1");
  EXPECT_EQ(CRVNDLNAWebMethodCall::getRendererCapabilities()->requestWithURL("http://h").url,
            "http://h/UserDirectory/getPlistByVersion?version=9999");
  EXPECT_EQ(CRVNDLNAWebMethodCall::sendLog()->methodName(), "");
}

TEST(CRVNElementParserTest, DatesAndBooleans) {
  const auto date = CRVNElementParser::dateFromString("2026-12-12T23:41:58.250Z");
  ASSERT_TRUE(date);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count(),
            1797118918250LL);
  EXPECT_FALSE(CRVNElementParser::dateFromString("2026-12-12T23:41:58Z"));
  EXPECT_FALSE(CRVNElementParser::dateFromString("2026-12-12T23:41:58.250Zjunk"));
  const auto shortDate = CRVNElementParser::dateFromShortString("12/12/26");
  ASSERT_TRUE(shortDate);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(shortDate->time_since_epoch()).count(),
            1797033600LL);
  EXPECT_TRUE(CRVNElementParser::boolFromString("true"));
  EXPECT_FALSE(CRVNElementParser::boolFromString("TRUE"));
}
