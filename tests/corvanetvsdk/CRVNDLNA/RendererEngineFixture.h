#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptedMediaController.h"
#include "corvanetvsdk/CRVNCommon/CRVNHostAlertSink.h"
#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRendererEngineHost.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

// A device of a family that reports its own renderer type.
class FamilyDevice final : public CRVNRendererDevice {
 public:
  CRVNRendererType mrType() const override { return storedMrType(); }
};

// The engine's host as a test sees it: every call up is recorded as a line.
class RecordingEngineHost final : public CRVNRendererEngineHost {
 public:
  std::vector<std::string> calls() const;
  void clear();
  void record(std::string line);

  bool chromecast = true, roku = false, samsung = false, fireTV = false;
  CRVNAutoplayMode autoplayMode = CRVNAutoplayMode::NextItem;
  CRVNAutoplayMode autoplay() override { return autoplayMode; }
  std::shared_ptr<CRVNMediaRenderer> current;
  std::shared_ptr<CRVNMediaPlayList> stored;
  std::string hlsContextID = std::string(40, 'a');

  std::shared_ptr<CRVNMediaRenderer> currentMediaRenderer() override { return current; }
  std::shared_ptr<CRVNMediaPlayList> storedPlaylistForMediaRenderer(const std::string&) override {
    return stored;
  }
  void removeMediaRendererWithUUID(const std::string& uuid) override { record("retire " + uuid); }
  void handleActionResponseTimeout(const PLT_DeviceDataReference&,
                                   const std::shared_ptr<CRVNRendererDevice>&) override {
    record("actionTimeout");
  }
  bool CHROMECAST_SUPPORT() override { return chromecast; }
  bool ROKU_SUPPORT() override { return roku; }
  bool SAMSUNGNATIVE_SUPPORT() override { return samsung; }
  bool FIRETV_SUPPORT() override { return fireTV; }
  std::optional<std::string> serverURL() override { return "http://10.0.0.1:8080"; }
  void updateTransportStatus(CRVNTransportStatus status) override;
  // The transport statuses the renderer told the host, in order.
  std::vector<CRVNTransportStatus> transportStatuses() const;
  void playbackFailedWithError(int32_t code) override { record("playbackFailed " + std::to_string(code)); }
  void alertHost(int32_t, const std::string& title, const std::string&) override { record("alert " + title); }
  void copyState(CRVNTransportState state) override { record("copyState " + std::to_string(int(state))); }
  void castPlayOnDevice(const std::shared_ptr<CRVNRendererDevice>&, const std::string& url,
                        const std::string& title, std::shared_ptr<const CRVNPlaybackOptions>) override {
    record("cast play " + url + " " + title);
  }
  void castStop() override { record("cast stop"); }
  void rokuPlayMedia(const std::string& url, const std::string&,
                     const std::shared_ptr<CRVNRendererDevice>&) override {
    record("roku play " + url);
  }
  void rokuStopMedia(const std::shared_ptr<CRVNRendererDevice>&) override { record("roku stop"); }
  void lgPlayMedia(const std::string& url, const std::string&,
                   const std::shared_ptr<CRVNRendererDevice>&) override {
    record("lg play " + url);
  }
  void lgStopMedia(const std::shared_ptr<CRVNRendererDevice>&) override { record("lg stop"); }
  void samsungPlayMedia(const std::string& url, const std::string&,
                        const std::shared_ptr<CRVNRendererDevice>&) override {
    record("samsung play " + url);
  }
  void samsungStopMedia(const std::shared_ptr<CRVNRendererDevice>&) override { record("samsung stop"); }
  void fireTVPlayMedia(const std::string& url, const std::string&,
                       const std::shared_ptr<CRVNRendererDevice>&) override {
    record("firetv play " + url);
  }
  void relayPlayMedia(const std::string& url, const std::string&,
                      const std::shared_ptr<CRVNRendererDevice>&) override {
    record("relay play " + url);
  }
  void relayStopMedia(const std::shared_ptr<CRVNRendererDevice>&) override { record("relay stop"); }
  bool relayPaused = false;
  void relayPauseMedia(const std::shared_ptr<CRVNRendererDevice>&) override { record("relay pause"); }
  void relayResumeMedia(const std::shared_ptr<CRVNRendererDevice>&) override { record("relay resume"); }
  void relaySeekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>&) override {
    record("relay seek " + std::to_string(seconds));
  }
  bool relayIsPaused(const std::shared_ptr<CRVNRendererDevice>&) override { return relayPaused; }
  void closeProxyConnectionsFromHost(const std::string& host) override { record("closeProxy " + host); }
  void openHLSClientContext(const std::string& url, const std::shared_ptr<CRVNRendererDevice>&, bool reset,
                            CRVNHLSClientContextMode,
                            std::function<void(CRVNHLSClientContextInfo)> completion) override {
    record("openContext " + url + (reset ? " reset" : ""));
    completion({.contextID = hlsContextID,
                .didlContentType = "video/MP2T",
                .protocolInfo = "DLNA.ORG_PN=TS",
                .totalDuration = 0});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<CRVNTransportStatus> transportStatuses_;
};

// Records the titles of the alerts the device layer shows.
class RecordingAlertSink final : public CRVNHostAlertSink {
 public:
  std::optional<bool> showSDKAlertForType(int32_t) override { return false; }
  bool alertFromSDK(const std::string& title, const std::string&, int32_t, const CRVNAlertSubject&) override {
    std::lock_guard lock(mutex_);
    titles.push_back(title);
    return true;
  }
  std::vector<std::string> shown() const {
    std::lock_guard lock(mutex_);
    return titles;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> titles;
};

// Renderers of every family against the scripted media controller, on the
// fake clock, with a capabilities document of test aliases.
class RendererEngineTest : public ::testing::Test {
 protected:
  RendererEngineTest();
  ~RendererEngineTest() override;

  // A device of that alias and type; a DLNA device gets a device handle.
  std::shared_ptr<CRVNMediaRenderer> makeRenderer(const std::string& alias,
                                                  CRVNRendererType type = CRVNRendererType::DLNA,
                                                  bool withHandle = true);
  static std::shared_ptr<CRVNMediaItem> item(const std::string& uri = "http://10.0.0.9/movie.mp4");
  // Answers every poll with this transport state until changed.
  void deviceReports(const std::string& state, const std::string& status = "OK", double position = 0,
                     const std::string& trackURI = {});
  // Runs what is due, on the queue and on the clock, for a few hundredths of a second.
  void advance(double seconds) {
    loop.runUntilIdle();
    loop.advance(crvn::seconds(seconds));
    loop.runUntilIdle();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) advance(0.002);
  }
  // The names of the actions sent, without the polls.
  std::vector<std::string> sentActions() const;

  TempHome home;
  FakeMainLoop loop;
  std::shared_ptr<ScriptedMediaController> controller = std::make_shared<ScriptedMediaController>();
  std::shared_ptr<RecordingEngineHost> host = std::make_shared<RecordingEngineHost>();
  std::shared_ptr<RecordingAlertSink> alerts = std::make_shared<RecordingAlertSink>();
  std::vector<std::shared_ptr<CRVNMediaRenderer>> renderers;
};

}  // namespace crvn::test
