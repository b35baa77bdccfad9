#pragma once

#include <memory>
#include <string>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDeviceState.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaPlayList.h"

namespace crvn {

// What the facade uses of the renderer of one device (CRVNMediaRenderer) and
// of its task manager. The renderer engine posts CRVN_DEVICE_STATE_CHANGED,
// CRVN_DEVICE_STATE_RENDERING_CONTROL_CHANGED and
// CRVN_MEDIA_ITEM_PLAYBACK_STARTED on the bus with a std::shared_ptr<CRVNRenderer>
// as object, and calls the facade's copyState with Stopped when a stop task
// has its result and when a renderer finishes.
class CRVNRenderer {
 public:
  virtual ~CRVNRenderer() = default;
  virtual std::string uuid() const = 0;
  virtual std::shared_ptr<CRVNRendererDevice> rendererDevice() const = 0;
  // Its playlist, whose currentMediaItem is the item playing; may be none.
  virtual std::shared_ptr<CRVNMediaPlayList> playlist() const = 0;
  virtual std::shared_ptr<CRVNRendererDeviceState> state() const = 0;
  virtual float volume() const = 0;
  virtual bool mute() const = 0;
  // Unless its task manager is finishing: records the volume and queues a change.
  virtual void setVolume(float volume) = 0;
  virtual void setStopRetry(bool stopRetry) = 0;
  virtual void setRetryFlag(bool retry) = 0;
  // Its task manager's: queues a toggle-mute task, or removes the one queued.
  virtual void addToggleMuteTask() = 0;
  // Its task manager's: queues a change-volume task to that volume (0 to 1).
  virtual void addChangeVolumeTask(float volume) = 0;
  // What was last asked of it; none before a request.
  virtual const std::string& lastRequestedURI() const {
    static const std::string none;
    return none;
  }
  virtual std::shared_ptr<CRVNMediaItem> lastRequestedMediaItem() const { return nullptr; }
};

}  // namespace crvn
