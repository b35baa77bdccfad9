#include "platform/upnp/SsdpPacket.h"

#include <strings.h>

#include <charconv>

#include "platform/upnp/PLT_Constants.h"

namespace crvn {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c <= ' ' || c >= 127 || c == ':') return false;
  return true;
}

bool parseStartLine(std::string_view line, SsdpPacket& packet) {
  if (line.starts_with("HTTP/1.")) {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    std::string_view rest = line.substr(space + 1);
    int status = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
    if (error != std::errc() || end - rest.data() != 3) return false;
    packet.isResponse = true;
    packet.status = status;
    return true;
  }
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  if (first == std::string_view::npos || first == last) return false;
  if (!line.substr(last + 1).starts_with("HTTP/1.")) return false;
  packet.method = std::string(line.substr(0, first));
  packet.target = std::string(trim(line.substr(first + 1, last - first - 1)));
  return isToken(packet.method);
}

}  // namespace

std::optional<std::string> SsdpPacket::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equalsNoCase(key, name)) return value;
  return std::nullopt;
}

std::optional<SsdpPacket> SsdpPacket::parse(std::string_view datagram) {
  if (datagram.empty() || datagram.size() > PLT_Constants::kMaxDatagramBytes) return std::nullopt;
  SsdpPacket packet;
  bool first = true;
  while (!datagram.empty()) {
    const size_t newline = datagram.find('\n');
    std::string_view line = datagram.substr(0, newline);
    datagram = newline == std::string_view::npos ? std::string_view() : datagram.substr(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (!parseStartLine(line, packet)) return std::nullopt;
      first = false;
      continue;
    }
    if (line.empty()) break;  // end of headers; SSDP has no body
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = trim(line.substr(0, colon));
    if (!isToken(name)) return std::nullopt;
    if (packet.headers.size() >= PLT_Constants::kMaxSsdpHeaders) return std::nullopt;
    packet.headers.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
  }
  if (first) return std::nullopt;
  return packet;
}

std::string SsdpPacket::mSearch(std::string_view searchTarget, int mx, std::string_view userAgent) {
  std::string request = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: ";
  request += std::to_string(mx);
  request += "\r\nST: ";
  request += searchTarget;
  request += "\r\nUSER-AGENT: ";
  request += userAgent;
  request += "\r\n\r\n";
  return request;
}

std::optional<long> ssdpMaxAge(std::string_view cacheControl) {
  const size_t at = [&] {
    for (size_t i = 0; i + 7 <= cacheControl.size(); ++i)
      if (strncasecmp(cacheControl.data() + i, "max-age", 7) == 0) return i;
    return std::string_view::npos;
  }();
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim(cacheControl.substr(at + 7));
  if (rest.empty() || rest.front() != '=') return std::nullopt;
  rest = trim(rest.substr(1));
  long seconds = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), seconds);
  if (error != std::errc() || end == rest.data() || seconds < 0) return std::nullopt;
  return seconds;
}

}  // namespace crvn
