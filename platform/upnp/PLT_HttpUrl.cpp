#include "platform/upnp/PLT_HttpUrl.h"

#include <boost/url.hpp>

#include "platform/net/LocalSubnets.h"

namespace crvn {

namespace {

std::optional<PLT_HttpUrl> fromUrl(const boost::urls::url_view& url) {
  if (url.scheme_id() != boost::urls::scheme::http || !url.has_authority() || url.has_userinfo())
    return std::nullopt;
  if (url.host_type() != boost::urls::host_type::ipv4) return std::nullopt;
  PLT_HttpUrl result;
  result.host = std::string(url.host_address());
  if (!parseIPv4(result.host)) return std::nullopt;
  if (url.has_port()) {
    if (url.port().empty() || url.port_number() == 0) return std::nullopt;
    result.port = url.port_number();
  }
  boost::urls::url copy(url);
  copy.remove_fragment();
  if (copy.encoded_path().empty()) copy.set_encoded_path("/");
  result.text = std::string(copy.buffer());
  return result;
}

}  // namespace

std::optional<PLT_HttpUrl> PLT_HttpUrl::parse(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) {
    auto withFragment = boost::urls::parse_uri(url);
    if (!withFragment) return std::nullopt;
    return fromUrl(*withFragment);
  }
  return fromUrl(*parsed);
}

std::optional<PLT_HttpUrl> PLT_HttpUrl::resolve(const PLT_HttpUrl& base, std::string_view reference) {
  auto baseUrl = boost::urls::parse_uri(base.text);
  auto ref = boost::urls::parse_uri_reference(reference);
  if (!baseUrl || !ref) return std::nullopt;
  boost::urls::url resolved;
  if (!boost::urls::resolve(*baseUrl, *ref, resolved)) return std::nullopt;
  return fromUrl(resolved);
}

}  // namespace crvn
