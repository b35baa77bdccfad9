// Links: crvn_tvapps
// Any text a webOS television sends on its control channel, and any status
// message its receiver application sends through the websocket server: the
// reply reader and the playback driver must never crash on them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/tvapps/LGTVWSDevice.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/values/Json.h"

namespace {

std::shared_ptr<crvn::FakeClock> fakeClock() {
  static const auto value = std::make_shared<crvn::FakeClock>();
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A registration stores the client key and the certificate under the configuration folder.
  static char folder[] = "/tmp/webos_reply_fuzz.XXXXXX";
  if (mkdtemp(folder)) setenv("XDG_CONFIG_HOME", folder, 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // A logged line outlives its input, and libFuzzer then leak-checks after every input.
  crvn::CRVNLogger::instance().setMutedForTesting(true);
  // Timers and deferred work run on a clock and a main queue of this thread.
  crvn::setCurrentClock(fakeClock());
  auto queue = crvn::ManualQueue::create(fakeClock());
  queue->adoptCurrentThread();
  crvn::setMainQueue(queue);
  // Instructions to the receiver application go nowhere.
  crvn::LGTVWSDevice::setReceiverChannel({.connectionEstablished = [] { return true; },
                                          .sendText = [](const std::string&) { return true; },
                                          .ipadress = [] { return std::optional<std::string>("127.0.0.1"); },
                                          .port = [] { return int32_t(9001); }});
  crvn::LGTVWSDevice::setServerURLSource([] { return std::optional<std::string>("http://127.0.0.1:8080"); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    // A relay-announced television: registered at once, and no control socket
    // is opened; frames it would send on its (absent) socket are dropped.
    auto device = crvn::LGTVWSDevice::initWithDictionary(
        crvn::Dict{{"serviceId", crvn::Value("webOS TV")},
                   {"address", crvn::Value("127.0.0.1")},
                   {"UUID", crvn::Value("fuzz-tv")},
                   {"RAZ", crvn::Value("true")}},
        nullptr);
    if (!device) std::abort();
    device->socketOpened = true;
    device->fetchAPPListWithCompletion([](std::optional<std::string>) {});
    device->closeAppWithCompletion([](bool) {});
    device->webSocketDidReceiveMessage(text);
    if (auto parsed = crvn::parseJson(text); parsed && parsed->asDict()) {
      device->playMediaOnReceiverApp(std::string("http://127.0.0.1:8080/stream.ts"), "TS");
      device->processMessage(*parsed->asDict());
      device->processMessage(*parsed->asDict());
    }
    std::static_pointer_cast<crvn::ManualQueue>(crvn::mainQueuePtr())->runUntilIdle();
  }
  // The device is gone: whatever it left on the clock finds nothing to do.
  fakeClock()->advance(std::chrono::hours(1));
  return 0;
}
