// Links: crvn_tvapps
// libFuzzer target: the reports of the relay service as the relay client
// receives them (players announced and lost, proxies, properties answers and
// playback reports), and a player's properties text applied to a device.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/tvapps/RAZDevice.h"
#include "corvanetvsdk/tvapps/RAZFinder.h"
#include "platform/values/Json.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The relay client keeps its joined sessions in the user defaults.
  static char folder[] = "/tmp/relay_report_fuzz.XXXXXX";
  if (mkdtemp(folder)) setenv("XDG_CONFIG_HOME", folder, 1);
  // A logged line outlives its input, and libFuzzer then leak-checks after every input.
  crvn::CRVNLogger::instance().setMutedForTesting(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No relay service: the client parses and routes, and sends nothing.
  static const std::shared_ptr<crvn::RAZFinder> finder = crvn::RAZFinder::create({});
  const std::string text(reinterpret_cast<const char*>(data), size);
  finder->handleReceivedText(text);
  if (auto properties = crvn::parseJson(text); properties && properties->asDict()) {
    auto device = crvn::RAZDevice::initWithRemoteID("fuzz", "session", {});
    device->setProperties(*properties->asDict());
    (void)device->alias();
    device->parsePlaybackState(*properties);
  }
  return 0;
}
