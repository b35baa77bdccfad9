#pragma once

#include <cstdint>

namespace crvn {

// The device-selection facade's answer on whether the current device plays a
// stream: `DMRManager` `doesCurrentDeviceSupportCodec:andFPS:andHeight:`,
// with the codec numbers of MediaConverter's table.
class CurrentDeviceCodecSupport {
 public:
  virtual ~CurrentDeviceCodecSupport() = default;
  virtual bool doesCurrentDeviceSupportCodec(int32_t codec, float andFPS, int32_t andHeight) = 0;
};

}  // namespace crvn
