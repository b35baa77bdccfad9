#pragma once

#include "corvanetvsdk/tvapps/OONCMAFStreamer.h"

namespace crvn {

// The relay streamer of the MPEG transport stream: pulls stream bytes from
// the host delegate and sends them unframed.
class OONTSStreamer : public OONCMAFStreamer {
 public:
  static constexpr const char* kClassName = "OONTSStreamer";
  static std::shared_ptr<OONTSStreamer> initWithDelegate(std::weak_ptr<RAZDeviceDelegate> delegate,
                                                         std::string peer);

 protected:
  using OONCMAFStreamer::OONCMAFStreamer;
  CorvaneTVDelegate* pullingHost() const override;
  bool pullOnce(std::function<void(Data)> completion) override;
};

}  // namespace crvn
