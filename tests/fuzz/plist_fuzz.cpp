// Links: crvn_platform
// Any bytes handed to the property-list reader (XML and binary): a downloaded
// or stored document must never crash it, and what it accepts must write back.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/values/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = crvn::parsePropertyList(std::span<const uint8_t>(data, size));
  if (value) {
    (void)crvn::writeXmlPropertyList(*value);
    (void)crvn::writeBinaryPropertyList(*value);
  }
  return 0;
}
