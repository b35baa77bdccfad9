#include "RendererEngineFixture.h"

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"

namespace crvn::test {

namespace {

constexpr char kDocument[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>version</key><string>9.9.9</string>
<key>SequenceDescriptions</key><dict>
  <key>Reset</key><array><string>Stop</string><string>Reset</string><string>SetURI</string></array>
  <key>Standard</key><array><string>SetURI</string></array>
  <key>StandardPlusPlay</key><array><string>SetURI</string><string>Play</string></array>
  <key>Stop</key><array><string>Stop</string><string>SetURI</string></array>
  <key>Odd</key><array><string>SetURI</string><string>Rewind</string></array>
</dict>
<key>RendererSequences</key><dict>
  <key>TestTV</key><dict><key>Default</key><string>StandardPlusPlay</string><key>Reset</key><string>Reset</string></dict>
  <key>StopTV</key><dict><key>Default</key><string>Stop</string><key>Reset</key><string>Reset</string></dict>
  <key>LGDLNATV</key><dict><key>Default</key><string>StandardPlusPlay</string></dict>
  <key>OddTV</key><dict><key>Default</key><string>Odd</string></dict>
  <key>WDTV</key><dict><key>Default</key><string>StandardPlusPlay</string></dict>
</dict>
<key>RendererWorkarounds</key><dict>
  <key>StopTV</key><array><string>DontStopWhenAlreadyStopped</string></array>
  <key>WDTV</key><array><string>CurrentlyInUse</string></array>
</dict>
</dict></plist>)";

}  // namespace

std::vector<std::string> RecordingEngineHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
void RecordingEngineHost::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}
void RecordingEngineHost::record(std::string line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(line));
}
void RecordingEngineHost::updateTransportStatus(CRVNTransportStatus status) {
  std::lock_guard lock(mutex_);
  transportStatuses_.push_back(status);
}
std::vector<CRVNTransportStatus> RecordingEngineHost::transportStatuses() const {
  std::lock_guard lock(mutex_);
  return transportStatuses_;
}

RendererEngineTest::RendererEngineTest() {
  std::string error;
  auto document = CRVNRendererCapabilitiesManager::parsePlistWithData(kDocument, &error);
  EXPECT_TRUE(document) << error;
  if (document) CRVNRendererCapabilitiesManager::defaultManager().setDevicesListFromPropertyList(*document);
  CRVNRendererEngineHost::install(host);
  CRVNCommon::setHostAlertSink(alerts);
}

RendererEngineTest::~RendererEngineTest() {
  for (auto& renderer : renderers) renderer->finish();
  loop.runUntilIdle();
  CRVNRendererEngineHost::install(nullptr);
  CRVNCommon::setHostAlertSink(nullptr);
  CRVNRendererCapabilitiesManager::defaultManager().setDefaultDevicesList();
}

std::shared_ptr<CRVNMediaRenderer> RendererEngineTest::makeRenderer(const std::string& alias,
                                                                    CRVNRendererType type, bool withHandle) {
  auto device = std::make_shared<FamilyDevice>();
  device->setUuid("uuid-" + alias);
  device->setFriendlyName(alias + " set");
  device->setHost("10.0.0.2");
  device->setAlias(alias);
  device->setMrType(type);
  device->setCanControlVolume(true);
  device->setCanMute(true);
  static char token;
  PLT_DeviceDataReference handle;
  if (withHandle)
    handle = PLT_DeviceDataReference(std::make_shared<char>(), reinterpret_cast<PLT_DeviceData*>(&token));
  auto renderer = CRVNMediaRenderer::create(device, controller, handle);
  renderers.push_back(renderer);
  host->current = renderer;
  return renderer;
}

std::shared_ptr<CRVNMediaItem> RendererEngineTest::item(const std::string& uri) {
  auto made = std::make_shared<CRVNMediaItem>(uri, std::string("Title"));
  made->setMediaType(CRVNMediaType::Video);
  return made;
}

void RendererEngineTest::deviceReports(const std::string& state, const std::string& status, double position,
                                       const std::string& trackURI) {
  controller->always("GetTransportInfo", ScriptedMediaController::transportInfo(state, status));
  controller->always("GetPositionInfo", ScriptedMediaController::positionInfo(position, 100, trackURI));
}

std::vector<std::string> RendererEngineTest::sentActions() const {
  std::vector<std::string> names;
  for (const auto& name : controller->actionNames())
    if (name != "GetTransportInfo" && name != "GetPositionInfo") names.push_back(name);
  return names;
}

}  // namespace crvn::test
