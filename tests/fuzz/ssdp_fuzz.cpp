// Links: crvn_platform
// Any datagram handed to the SSDP reader and the search-answer check: what a
// device on the network sends must never crash the control point.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/upnp/PLT_CtrlPoint.h"
#include "platform/upnp/SsdpPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  auto packet = crvn::SsdpPacket::parse(datagram);
  if (!packet) return 0;
  (void)crvn::PLT_CtrlPoint::CheckSearchResponse(*packet);
  if (auto cacheControl = packet->header("CACHE-CONTROL")) (void)crvn::ssdpMaxAge(*cacheControl);
  if (auto location = packet->header("LOCATION")) (void)crvn::PLT_HttpUrl::parse(*location);
  return 0;
}
