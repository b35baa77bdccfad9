#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crvn {

// One SSDP datagram: an HTTP-style start line and headers, without body.
// Parsing never throws; a datagram over the size or header caps, without a
// valid start line or with a malformed header line gives none.
struct SsdpPacket {
  bool isResponse = false;
  int status = 0;                                            // responses: the status code
  std::string method;                                        // requests: "NOTIFY", "M-SEARCH"
  std::string target;                                        // requests: the request target ("*")
  std::vector<std::pair<std::string, std::string>> headers;  // names as received, values trimmed

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;

  static std::optional<SsdpPacket> parse(std::string_view datagram);
  // An M-SEARCH request to 239.255.255.250:1900 for the search target.
  static std::string mSearch(std::string_view searchTarget, int mx, std::string_view userAgent);
};

// The seconds of a CACHE-CONTROL "max-age=N" value, or none.
std::optional<long> ssdpMaxAge(std::string_view cacheControl);

}  // namespace crvn
