#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "corvanetvsdk/streaming/CRVNStreamHost.h"

namespace crvn::test {

// A host delegate that hands out scripted CMAF fragments, one per pull, in
// order for each connection (keyed by the pulling thread). Past the end it
// starts over with higher sequence numbers when looping, else keeps the
// completion until a test releases it.
class FakeCMAFDelegate : public CorvaneTVDelegate {
 public:
  struct Fragment {
    Data bytes;
    int64_t startCTS = 0, duration = 0, sequenceNumber = 0, flags = 0;
  };

  std::vector<Fragment> script;
  bool loop = false;
  bool answersCMAF = true;
  bool answersIsIdle = true;
  std::atomic<bool> idle{false};
  std::atomic<int> newStreams{0};

  bool respondsTo(CorvaneTVDelegateMember member) const override;
  void readCMAFFragmentsOfMaxLength(uint64_t maxLength, CMAFCompletion completion) override;
  bool isIdle() override { return idle.load(); }
  void startNewCMAFStream() override { ++newStreams; }

  // Waits (at most ten seconds) until there were this many pulls in all.
  bool waitForPulls(size_t count);
  // Calls every held completion with the fragment, on the calling thread.
  void releaseHeld(const Fragment& fragment);
  size_t pulls();

 private:
  std::mutex mutex_;
  std::condition_variable pulled_;
  std::map<std::thread::id, size_t> positions_;
  std::vector<CMAFCompletion> held_;
  size_t pulls_ = 0;
};

class FakeStreamHost : public CRVNStreamHost {
 public:
  CorvaneTVDelegate* delegatePtr = nullptr;
  std::string root;
  std::filesystem::path media;
  std::optional<std::string> serverURL;
  bool roku = false, chromecast = false;
  std::optional<int> rendererType;
  std::map<std::string, CRVNStreamDevice> devices;
  std::vector<std::string> deviceAddresses;

  CorvaneTVDelegate* delegate() override { return delegatePtr; }
  std::vector<std::string> currentDeviceAddresses() override { return deviceAddresses; }
  // A current device while either is set.
  std::optional<std::vector<std::string>> currentDeviceAddressesIfAny() override {
    if (!rendererType && deviceAddresses.empty()) return std::nullopt;
    return deviceAddresses;
  }
  std::string documentRoot() override { return root; }
  std::filesystem::path mediaFolder() override { return media; }
  std::optional<std::string> httpServerURL() override { return serverURL; }
  bool ROKU_SUPPORT() override { return roku; }
  bool CHROMECAST_SUPPORT() override { return chromecast; }
  std::optional<int> currentRendererType() override { return rendererType; }
  std::optional<CRVNStreamDevice> rendererDeviceWithHost(const std::string& host) override;
  std::string mappedPath(const std::string& path, const CRVNStreamDevice* device) override;
};

}  // namespace crvn::test
