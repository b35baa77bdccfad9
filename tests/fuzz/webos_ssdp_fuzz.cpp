// Links: crvn_tvapps
// A datagram heard by the webOS search, and the description its LOCATION
// answers with (the bytes after the datagram's blank line): neither may
// crash the search, and a television is reported only with an identity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/tvapps/LGTVWSFinder.h"
#include "corvanetvsdk/tvapps/SSDPDiscoveryProvider.h"
#include "platform/dispatch/ManualQueue.h"

namespace {

class Witness final : public crvn::DiscoveryProviderDelegate {
 public:
  void didFindWebOSService(const crvn::WebOSFoundService& service) override {
    if (service.uuid.empty() || service.address != "10.0.0.7") std::abort();
  }
  void didLoseWebOSService(const crvn::WebOSFoundService&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A logged line outlives its input, and libFuzzer then leak-checks after every input.
  crvn::CRVNLogger::instance().setMutedForTesting(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t end = bytes.find("\r\n\r\n");
  const std::string datagram = end == std::string::npos ? bytes : bytes.substr(0, end + 4);
  const std::string description = end == std::string::npos ? std::string() : bytes.substr(end + 4);

  auto queue = crvn::ManualQueue::create();
  queue->adoptCurrentThread();
  crvn::SSDPDiscoveryProvider::Environment environment;
  environment.queue = queue;
  // Nothing is sent: the provider is not started, and the description comes from the input.
  environment.openTransport = [](const std::string&) { return nullptr; };
  environment.fetch = [description](crvn::HttpRequest request, std::function<void(crvn::HttpResponse)> completion) {
    if (request.maxResponseBytes != crvn::SSDPDiscoveryProvider::kMaxDescriptionBytes) std::abort();
    crvn::HttpResponse response;
    response.status = 200;
    response.body = description;
    completion(std::move(response));
  };
  environment.lanAddress = [] { return std::optional<std::string>("10.0.0.5"); };
  environment.isLocalAddress = [](const std::string& address) { return address.rfind("10.0.0.", 0) == 0; };
  auto provider = crvn::SSDPDiscoveryProvider::create(std::move(environment));
  auto witness = std::make_shared<Witness>();
  provider->setDelegate(witness);
  provider->handleDatagram(datagram, "10.0.0.7");
  // The same television answering again is only a sighting.
  provider->handleDatagram(datagram, "10.0.0.7");
  queue->runUntilIdle();
  (void)crvn::SSDPDiscoveryProvider::serviceListForDevice(description);
  return 0;
}
