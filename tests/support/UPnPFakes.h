#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/upnp/PLT_CtrlPoint.h"

namespace crvn::test {

// An SSDP transport in memory: what the control point sends is recorded, and
// a test delivers answers and announcements to it by hand.
class FakeSsdpTransport final : public SsdpTransport {
 public:
  explicit FakeSsdpTransport(std::string localAddress) : localAddress_(std::move(localAddress)) {}
  void setReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }
  bool sendMulticast(const std::string& datagram) override {
    sent.push_back(datagram);
    return true;
  }
  std::string localAddress() const override { return localAddress_; }
  void close() override {
    closed = true;
    receiver_ = nullptr;
  }
  void deliver(const std::string& datagram, const std::string& from, bool multicast = false) {
    if (receiver_) receiver_(datagram, from, multicast);
  }

  std::vector<std::string> sent;
  bool closed = false;

 private:
  std::string localAddress_;
  Receiver receiver_;
};

// HTTP in memory: GET answers by URL, POST (SOAP) answers by a handler; each
// request is recorded. Completions run at once, on the caller's thread.
class FakeUPnPHttp {
 public:
  void setAnswer(const std::string& url, HttpResponse response);
  void setBody(const std::string& url, std::string body, int status = 200);
  // Answers every GET whose URL starts with the prefix and has no answer of its own.
  void setBodyUnder(std::string urlPrefix, std::string body);
  void setActionHandler(std::function<HttpResponse(const HttpRequest&)> handler);
  // Keeps the completions of POST requests until release() when on.
  void setHoldActions(bool hold) { holdActions_ = hold; }
  void releaseHeldActions(const HttpResponse& response);
  // GET requests whose URL starts with the prefix are recorded and never
  // answered, as by a host that accepts and stays silent.
  void holdGetsTo(std::string urlPrefix);
  // GET requests whose URL starts with the prefix fail as timed out once
  // their time-out has passed on the current clock, as to a host that
  // accepts and stays silent.
  void timeOutGetsTo(std::string urlPrefix);

  void fetch(HttpRequest request, std::function<void(HttpResponse)> completion);
  std::vector<HttpRequest> requests() const;
  size_t countRequestsTo(const std::string& url) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, HttpResponse> answers_;
  std::vector<std::pair<std::string, std::string>> bodiesUnder_;
  std::function<HttpResponse(const HttpRequest&)> actionHandler_;
  std::vector<HttpRequest> requests_;
  bool holdActions_ = false;
  std::vector<std::function<void(HttpResponse)>> held_;
  std::vector<std::string> silentPrefixes_;
  std::vector<std::string> timingOutPrefixes_;
  std::vector<std::function<void(HttpResponse)>> unanswered_;
};

// A control point on the test's main queue (install FakeMainLoop first),
// over the fake transport and HTTP, on the LAN 10.77.0.1/24.
struct FakeUPnPNetwork {
  FakeUPnPNetwork();
  PLT_CtrlPoint::Environment environment();

  std::string lanAddress = "10.77.0.1";
  std::shared_ptr<FakeSsdpTransport> transport;
  std::shared_ptr<FakeUPnPHttp> http = std::make_shared<FakeUPnPHttp>();
};

// Documents of a DLNA renderer at http://HOST:PORT, with the three services.
struct FakeRendererDocuments {
  std::string host = "10.77.0.2";
  int port = 49152;
  std::string uuid = "01234567-89ab-cdef-0123-456789abcdef";
  std::string friendlyName = "Test Renderer";
  std::string deviceType = "urn:schemas-upnp-org:device:MediaRenderer:1";
  std::string extraDeviceElements;  // appended inside <device>
  bool withMute = true;
  int volumeMaximum = 100;

  std::string base() const { return "http://" + host + ":" + std::to_string(port); }
  std::string location() const { return base() + "/description.xml"; }
  std::string description() const;
  std::string renderingControlSCPD() const;
  static std::string plainSCPD();
  // A search answer for the target, from the renderer.
  std::string searchAnswer(const std::string& st) const;
  std::string notify(const std::string& nts, int maxAge = 1800,
                     const std::string& nt = "upnp:rootdevice") const;
  // Installs every document into the fake HTTP.
  void serve(FakeUPnPHttp& http) const;
};

// A SOAP answer envelope with the output arguments, or a UPnP fault.
std::string soapAnswer(const std::string& action, const std::string& serviceType,
                       const std::vector<std::pair<std::string, std::string>>& outputs);
std::string soapFault(int code, const std::string& description);

}  // namespace crvn::test
