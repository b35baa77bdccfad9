#include "corvanetvsdk/CRVNCommon/CRVNPortScanner.h"

#include <boost/asio.hpp>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "platform/dispatch/SerialQueue.h"

namespace crvn {

namespace {

void connectWithSocket(std::shared_ptr<SerialQueue> queue, const std::string& host, uint16_t port,
                       Duration timeout, std::function<void(bool)> done) {
  namespace asio = boost::asio;
  boost::system::error_code ec;
  const auto address = asio::ip::make_address_v4(host, ec);
  if (ec) {
    queue->async([done] { done(false); });
    return;
  }
  auto socket = std::make_shared<asio::ip::tcp::socket>(queue->ioContext());
  auto answered = std::make_shared<bool>(false);
  auto answer = [socket, answered, done](bool connected) {
    if (*answered) return;
    *answered = true;
    boost::system::error_code ignored;
    socket->close(ignored);
    done(connected);
  };
  queue->async([socket, address, port, answer] {
    socket->async_connect(asio::ip::tcp::endpoint(address, port),
                          [answer](const boost::system::error_code& error) { answer(!error); });
  });
  queue->after(timeout, [answer] { answer(false); });
}

}  // namespace

std::shared_ptr<CRVNPortScanner> CRVNPortScanner::create() { return create(Environment{}); }

std::shared_ptr<CRVNPortScanner> CRVNPortScanner::create(Environment environment) {
  if (!environment.queue) environment.queue = SerialQueue::create("CRVNPortScanner");
  if (!environment.myIP) environment.myIP = [] { return CRVNNetworking::instance().wifiIPAddress(); };
  if (!environment.connect) {
    auto serial = std::dynamic_pointer_cast<SerialQueue>(environment.queue);
    if (!serial) serial = SerialQueue::create("CRVNPortScanner sockets");
    environment.connect = [serial](const std::string& host, uint16_t port, Duration timeout,
                                   std::function<void(bool)> done) {
      connectWithSocket(serial, host, port, timeout, std::move(done));
    };
  }
  if (!environment.fetch) environment.fetch = &HttpClient::performAsync;
  return std::shared_ptr<CRVNPortScanner>(new CRVNPortScanner(std::move(environment)));
}

CRVNPortScanner::CRVNPortScanner(Environment environment) : env_(std::move(environment)) {}

void CRVNPortScanner::setDelegate(std::weak_ptr<CRVNPortScannerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  _delegate = std::move(delegate);
}

void CRVNPortScanner::finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
}

bool CRVNPortScanner::isFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void CRVNPortScanner::scanNetwork() {
  const auto myIP = env_.myIP();
  const size_t lastDot = myIP ? myIP->rfind('.') : std::string::npos;
  if (!myIP || lastDot == std::string::npos) {
    CRVNLog(this, "No local network address: no port probe");
    finish();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    _myIP = *myIP;
    _ipAddressBase = myIP->substr(0, lastDot + 1);
    _ip = 1;
    finished_ = false;
  }
  CRVNLog(this, "MY IP " + *myIP);
  CRVNLog(this, "ADDRESS BASE: " + _ipAddressBase);
  std::weak_ptr<CRVNPortScanner> weak = weak_from_this();
  env_.queue->async([weak] {
    if (auto self = weak.lock()) self->checkAddress();
  });
}

void CRVNPortScanner::checkAddress() {
  std::string address;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    address = _ipAddressBase + std::to_string(_ip);
    if (address == _myIP) address = _ipAddressBase + std::to_string(++_ip);
    _requestCounter = 0;
  }
  std::weak_ptr<CRVNPortScanner> weak = weak_from_this();
  auto queue = env_.queue;
  for (const Port& port : kPorts) {
    const std::string url = "http://" + address + ":" + port.port + "/" + port.path;
    env_.connect(address, static_cast<uint16_t>(std::stoi(port.port)), kConnectTimeout,
                 [weak, queue, address, port, url](bool connected) {
                   queue->async([weak, address, port, url, connected] {
                     auto self = weak.lock();
                     if (!self) return;
                     if (connected) {
                       CRVNLog(self.get(), "IS CONNECTED TO " + address + ":" + port.port + " -> 1");
                       self->fetchDescription(url);
                     }
                     self->portDone();
                   });
                 });
  }
}

void CRVNPortScanner::portDone() {
  {
    std::lock_guard lock(mutex_);
    if (++_requestCounter < static_cast<int32_t>(kPorts.size())) return;
    if (_ip > 254) {
      finished_ = true;
      return;
    }
    ++_ip;
  }
  checkAddress();
}

void CRVNPortScanner::fetchDescription(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.connectTimeout = std::chrono::seconds(2);
  request.timeout = std::chrono::seconds(5);
  request.maxResponseBytes = kMaxDescriptionBytes;
  std::weak_ptr<CRVNPortScanner> weak = weak_from_this();
  // The description's bytes live only in this completion.
  env_.fetch(std::move(request), [weak, url](HttpResponse response) {
    auto self = weak.lock();
    if (!self) return;
    if (!response.transportOk()) {
      CRVNLog(self.get(), "ERROR: " + response.error);
      return;
    }
    CRVNLog(self.get(), "RESPONSE FROM DESCRIPTOR: " + url);
    const auto udn = udnOfDescription(response.body);
    if (!udn) return;
    CRVNLog(self.get(), "UUID " + *udn);
    std::shared_ptr<CRVNPortScannerDelegate> delegate;
    {
      std::lock_guard lock(self->mutex_);
      delegate = self->_delegate.lock();
    }
    if (delegate) delegate->inspectDeviceFromPortScannerWithUUID(*udn, url);
  });
}

std::optional<std::string> CRVNPortScanner::udnOfDescription(std::string_view description) {
  const size_t open = description.find("<UDN>");
  if (open == std::string_view::npos) return std::nullopt;
  const size_t start = open + 5;
  const size_t close = description.find("</UDN>", start);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view udn = description.substr(start, close - start);
  while (!udn.empty() && std::isspace(static_cast<unsigned char>(udn.front()))) udn.remove_prefix(1);
  while (!udn.empty() && std::isspace(static_cast<unsigned char>(udn.back()))) udn.remove_suffix(1);
  if (udn.starts_with("uuid:")) udn.remove_prefix(5);
  if (udn.empty() || udn.size() > kMaxUDNChars) return std::nullopt;
  return std::string(udn);
}

}  // namespace crvn
