#include "tests/support/UPnPFakes.h"

#include <algorithm>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/LocalSubnets.h"
#include "platform/upnp/PLT_XmlHelper.h"

namespace crvn::test {

void FakeUPnPHttp::setAnswer(const std::string& url, HttpResponse response) {
  std::lock_guard lock(mutex_);
  answers_[url] = std::move(response);
}

void FakeUPnPHttp::setBody(const std::string& url, std::string body, int status) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  setAnswer(url, std::move(response));
}

void FakeUPnPHttp::setActionHandler(std::function<HttpResponse(const HttpRequest&)> handler) {
  std::lock_guard lock(mutex_);
  actionHandler_ = std::move(handler);
}

void FakeUPnPHttp::releaseHeldActions(const HttpResponse& response) {
  std::vector<std::function<void(HttpResponse)>> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
  }
  for (auto& completion : held) completion(response);
}

void FakeUPnPHttp::setBodyUnder(std::string urlPrefix, std::string body) {
  std::lock_guard lock(mutex_);
  bodiesUnder_.emplace_back(std::move(urlPrefix), std::move(body));
}

void FakeUPnPHttp::holdGetsTo(std::string urlPrefix) {
  std::lock_guard lock(mutex_);
  silentPrefixes_.push_back(std::move(urlPrefix));
}

void FakeUPnPHttp::timeOutGetsTo(std::string urlPrefix) {
  std::lock_guard lock(mutex_);
  timingOutPrefixes_.push_back(std::move(urlPrefix));
}

void FakeUPnPHttp::fetch(HttpRequest request, std::function<void(HttpResponse)> completion) {
  HttpResponse response;
  std::function<HttpResponse(const HttpRequest&)> handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (request.method == "POST") {
      if (holdActions_) {
        held_.push_back(std::move(completion));
        return;
      }
      handler = actionHandler_;
    } else if (std::any_of(silentPrefixes_.begin(), silentPrefixes_.end(),
                           [&](const std::string& prefix) { return request.url.starts_with(prefix); })) {
      unanswered_.push_back(std::move(completion));
      return;
    } else if (std::any_of(timingOutPrefixes_.begin(), timingOutPrefixes_.end(),
                           [&](const std::string& prefix) { return request.url.starts_with(prefix); })) {
      const auto timeout = request.timeout;
      mainQueuePtr()->after(timeout, [timeout, completion = std::move(completion)] {
        HttpResponse timedOut;
        timedOut.error =
            "Operation timed out after " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()) +
            " milliseconds";
        timedOut.errorKind = HttpErrorKind::TimedOut;
        completion(std::move(timedOut));
      });
      return;
    } else if (auto answer = answers_.find(request.url); answer != answers_.end()) {
      response = answer->second;
    } else if (auto under =
                   std::find_if(bodiesUnder_.begin(), bodiesUnder_.end(),
                                [&](const auto& entry) { return request.url.starts_with(entry.first); });
               under != bodiesUnder_.end()) {
      response.status = 200;
      response.body = under->second;
    } else {
      response.error = "Could not connect to server";
    }
  }
  if (handler) response = handler(request);
  if (request.method == "POST" && !handler) response.error = "Could not connect to server";
  if (response.transportOk() && response.body.size() > request.maxResponseBytes) {
    response = HttpResponse{};
    response.error = "response too large";
  }
  completion(std::move(response));
}

std::vector<HttpRequest> FakeUPnPHttp::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t FakeUPnPHttp::countRequestsTo(const std::string& url) const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const auto& request : requests_) count += request.url == url;
  return count;
}

FakeUPnPNetwork::FakeUPnPNetwork() : transport(std::make_shared<FakeSsdpTransport>(lanAddress)) {}

PLT_CtrlPoint::Environment FakeUPnPNetwork::environment() {
  PLT_CtrlPoint::Environment environment;
  environment.queue = mainQueuePtr();
  auto fakeTransport = transport;
  environment.openTransport = [fakeTransport](const std::string&) -> std::shared_ptr<SsdpTransport> {
    return fakeTransport;
  };
  auto fakeHttp = http;
  environment.fetch = [fakeHttp](HttpRequest request, std::function<void(HttpResponse)> completion) {
    fakeHttp->fetch(std::move(request), std::move(completion));
  };
  const std::string lan = lanAddress;
  environment.lanAddress = [lan]() -> std::optional<std::string> { return lan; };
  environment.isLocalAddress = [lan](const std::string& address) {
    return isOnLocalSubnet(address, {LocalSubnet{*parseIPv4(lan), 0xFFFFFF00u}});
  };
  return environment;
}

std::string FakeRendererDocuments::description() const {
  auto service = [](const std::string& type, const std::string& name) {
    return "<service><serviceType>" + type + "</serviceType><serviceId>urn:upnp-org:serviceId:" + name +
           "</serviceId><SCPDURL>/upnp/" + name + ".xml</SCPDURL><controlURL>/upnp/control/" + name +
           "</controlURL><eventSubURL>/upnp/event/" + name + "</eventSubURL></service>";
  };
  return "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
         "<specVersion><major>1</major><minor>0</minor></specVersion><device><deviceType>" +
         deviceType + "</deviceType><friendlyName>" + PLT_XmlHelper::Escape(friendlyName) +
         "</friendlyName><manufacturer>Test Maker</manufacturer><manufacturerURL>http://example.invalid/"
         "</manufacturerURL><modelDescription>A renderer for tests</modelDescription><modelName>TestModel"
         "</modelName><modelNumber>7</modelNumber><UDN>uuid:" +
         uuid + "</UDN>" + extraDeviceElements +
         "<iconList><icon><mimetype>image/png</mimetype><width>64</width><height>64</height><depth>24</depth>"
         "<url>/icon.png</url></icon></iconList><serviceList>" +
         service("urn:schemas-upnp-org:service:AVTransport:1", "AVTransport") +
         service("urn:schemas-upnp-org:service:ConnectionManager:1", "ConnectionManager") +
         service("urn:schemas-upnp-org:service:RenderingControl:1", "RenderingControl") +
         "</serviceList></device></root>";
}

std::string FakeRendererDocuments::plainSCPD() {
  return "<?xml version=\"1.0\"?><scpd "
         "xmlns=\"urn:schemas-upnp-org:service-1-0\"><specVersion><major>1</major>"
         "</specVersion><actionList/><serviceStateTable><stateVariable "
         "sendEvents=\"no\"><name>A_ARG_TYPE_InstanceID"
         "</name><dataType>ui4</dataType></stateVariable></serviceStateTable></scpd>";
}

std::string FakeRendererDocuments::renderingControlSCPD() const {
  std::string variables =
      "<stateVariable sendEvents=\"no\"><name>Volume</name><dataType>ui2</dataType><allowedValueRange>"
      "<minimum>0</minimum><maximum>" +
      std::to_string(volumeMaximum) + "</maximum><step>1</step></allowedValueRange></stateVariable>";
  if (withMute)
    variables +=
        "<stateVariable sendEvents=\"no\"><name>Mute</name><dataType>boolean</dataType></stateVariable>";
  return "<?xml version=\"1.0\"?><scpd xmlns=\"urn:schemas-upnp-org:service-1-0\"><serviceStateTable>" +
         variables + "</serviceStateTable></scpd>";
}

std::string FakeRendererDocuments::searchAnswer(const std::string& st) const {
  const std::string usn = st == "uuid:" + uuid ? st : "uuid:" + uuid + "::" + st;
  return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: " + location() +
         "\r\nSERVER: Linux UPnP/1.0 Test/1\r\nST: " + st + "\r\nUSN: " + usn + "\r\n\r\n";
}

std::string FakeRendererDocuments::notify(const std::string& nts, int maxAge, const std::string& nt) const {
  return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=" +
         std::to_string(maxAge) + "\r\nLOCATION: " + location() + "\r\nNT: " + nt + "\r\nNTS: " + nts +
         "\r\nUSN: uuid:" + uuid + "::" + nt + "\r\n\r\n";
}

void FakeRendererDocuments::serve(FakeUPnPHttp& http) const {
  http.setBody(location(), description());
  http.setBody(base() + "/upnp/AVTransport.xml", plainSCPD());
  http.setBody(base() + "/upnp/ConnectionManager.xml", plainSCPD());
  http.setBody(base() + "/upnp/RenderingControl.xml", renderingControlSCPD());
}

std::string soapAnswer(const std::string& action, const std::string& serviceType,
                       const std::vector<std::pair<std::string, std::string>>& outputs) {
  std::string body =
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
      action + "Response xmlns:u=\"" + serviceType + "\">";
  for (const auto& [name, value] : outputs)
    body += "<" + name + ">" + PLT_XmlHelper::Escape(value) + "</" + name + ">";
  return body + "</u:" + action + "Response></s:Body></s:Envelope>";
}

std::string soapFault(int code, const std::string& description) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
         "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
         std::to_string(code) + "</errorCode><errorDescription>" + PLT_XmlHelper::Escape(description) +
         "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}

}  // namespace crvn::test
