#include "app/engine/MediaPlaybackControl.h"

#include "corvanetvsdk/facade/CorvaneTV.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"

namespace crvn {

namespace {

class FacadeMediaPlayback final : public MediaPlaybackControl {
 public:
  void playMedia(const std::string& url, const Device& device, const std::string& location,
                 double duration) override {
    playRequests_.set(playRequests_.get() + 1);
    CorvaneTV_DevicesAndMedia::playMediaFromLocationWithDuration(url, device, location, duration);
  }
  void pauseMedia(const Device& device) override { CorvaneTV_DevicesAndMedia::pauseMediaOnDevice(device); }
  void seekMedia(const std::string& media, const Device& device, double position) override {
    CorvaneTV_DevicesAndMedia::seekMedia(media, device, position);
  }
  void stopMedia(const Device& device) override { CorvaneTV_DevicesAndMedia::stopMediaOnDevice(device); }
  void withdrawMedia(const std::string& url) override { CorvaneTV_DevicesAndMedia::withdrawMedia(url); }
  void reloadDevices() override { CorvaneTV::reloadDevices(); }
  CRVNDeviceTransportState transportState() const override { return facade().transportState(); }
  double trackPosition() const override { return facade().trackPosition(); }
  double duration() const override { return facade().duration(); }
  bool playbackCompleted() const override { return facade().playbackCompleted(); }
  CRVNObservedValue<CRVNDeviceTransportState>& transportStateObservable() override {
    return facade().transportStateObservable();
  }
  CRVNObservedValue<double>& trackPositionObservable() override { return facade().trackPositionObservable(); }
  CRVNObservedValue<double>& durationObservable() override { return facade().durationObservable(); }
  CRVNObservedValue<bool>& playbackCompletedObservable() override {
    return facade().playbackCompletedObservable();
  }

 private:
  static CorvaneTV_DevicesAndMedia& facade() { return CorvaneTV_DevicesAndMedia::sharedInstance(); }
};

}  // namespace

std::shared_ptr<MediaPlaybackControl> MediaPlaybackControl::deviceLayer() {
  static const auto instance = std::make_shared<FacadeMediaPlayback>();
  return instance;
}

}  // namespace crvn
