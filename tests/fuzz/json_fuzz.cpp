// Links: crvn_platform
// Any bytes handed to the JSON reader: a peer's message must never crash it,
// and what it accepts must write back out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/values/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = crvn::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (value) (void)crvn::writeJson(*value);
  return 0;
}
