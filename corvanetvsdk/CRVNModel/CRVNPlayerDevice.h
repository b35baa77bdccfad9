#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/Value.h"

namespace crvn {

class CRVNCodec;

// Codecs are interned for the life of the process (see CRVNCodec), so plain
// pointers to them are stable and compare by identity.
using CRVNCodecArray = std::vector<const CRVNCodec*>;

enum class CRVNPlayerDeviceType : int32_t {
  Local = 1,     // the local device
  Renderer = 2,  // every renderer device
};

// What the media filtering, the codec cache and the playlists need of a
// device. Texts and lists that may be unset are empty optionals.
class CRVNPlayerDevice {
 public:
  virtual ~CRVNPlayerDevice() = default;

  virtual std::optional<std::string> name() const = 0;
  virtual std::optional<std::string> uuid() const = 0;
  virtual CRVNCodecArray supportedCodecs() const = 0;
  // File extensions, compared without regard to case.
  virtual std::optional<std::vector<std::string>> supportedContainers() const = 0;
  virtual std::optional<std::vector<std::string>> supportedProtocols() const = 0;
  virtual CRVNPlayerDeviceType deviceType() const = 0;
  // The renderer's protocol information; nothing produces one yet, so it is null.
  virtual Value protocolInfo() const = 0;
};

}  // namespace crvn
