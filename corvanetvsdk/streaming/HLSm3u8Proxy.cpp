#include "corvanetvsdk/streaming/HLSm3u8Proxy.h"

#include <boost/url.hpp>

#include <algorithm>
#include <cctype>
#include <map>

#include "corvanetvsdk/CRVNCommon/CRVNBase64.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNRegex.h"
#include "corvanetvsdk/CRVNCommon/CRVNStringAdditions.h"
#include "corvanetvsdk/streaming/CRVNHLSWrapperTag.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UrlEncoding.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

namespace urls = boost::urls;

// URI, blanks, "=", blanks, then the shortest quoted text.
constexpr char kURIAttribute[] = "URI[ \\t]*=[ \\t]*\".*?\"";

void log(std::string_view message) { detail::logEntry(message, HLSm3u8Proxy::kClassName, nullptr, false); }

bool isHttpURL(const urls::url_view& url) {
  return (url.scheme_id() == urls::scheme::http || url.scheme_id() == urls::scheme::https) && url.has_authority() &&
         !url.host().empty();
}

std::optional<urls::url_view> parseHttpURL(std::string_view text) {
  auto parsed = urls::parse_uri(text);
  if (!parsed || !isHttpURL(*parsed)) return std::nullopt;
  return *parsed;
}

// The reference resolved against the base, as an absolute text; none when
// either does not parse.
std::optional<std::string> resolve(const std::string& base, std::string_view reference) {
  auto baseURL = urls::parse_uri(base);
  auto referenceURL = urls::parse_uri_reference(reference);
  if (!baseURL || !referenceURL) return std::nullopt;
  urls::url resolved;
  if (!urls::resolve(*baseURL, *referenceURL, resolved)) return std::nullopt;
  return std::string(resolved.buffer());
}

// Where a URL's host lies, as far as its text tells.
enum class HostReach { Loopback, LinkLocal, Private, Public };

HostReach reachOfIPv4(uint32_t a) {
  if ((a >> 24) == 127 || a == 0) return HostReach::Loopback;
  if ((a >> 16) == 0xA9FE) return HostReach::LinkLocal;  // 169.254/16
  if ((a >> 24) == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8) return HostReach::Private;
  return HostReach::Public;
}

HostReach reachOf(const urls::url_view& url) {
  switch (url.host_type()) {
    case urls::host_type::ipv4:
      return reachOfIPv4(url.host_ipv4_address().to_uint());
    case urls::host_type::ipv6: {
      const auto address = url.host_ipv6_address();
      const auto bytes = address.to_bytes();
      if (address.is_v4_mapped())
        return reachOfIPv4(uint32_t(bytes[12]) << 24 | uint32_t(bytes[13]) << 16 | uint32_t(bytes[14]) << 8 |
                           bytes[15]);
      if (address.is_loopback() || address.is_unspecified()) return HostReach::Loopback;
      if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80) return HostReach::LinkLocal;
      if ((bytes[0] & 0xfe) == 0xfc) return HostReach::Private;
      return HostReach::Public;
    }
    default: {
      std::string name = url.host();
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      while (!name.empty() && name.back() == '.') name.pop_back();
      const auto endsWith = [&](std::string_view suffix) {
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
      };
      if (name == "localhost" || endsWith(".localhost")) return HostReach::Loopback;
      if (endsWith(".local")) return HostReach::Private;
      return HostReach::Public;
    }
  }
}

bool sameOrigin(const urls::url_view& a, const urls::url_view& b) {
  return a.scheme_id() == b.scheme_id() && a.encoded_host() == b.encoded_host() && a.port_number() == b.port_number();
}

// Whether a URI of a fetched playlist may be wrapped: a playlist must not make
// the program fetch its own loopback services, nor (unless the playlist itself
// is on the local network) the local network's, and serve them to the TV.
bool mayWrapPlaylistURI(const std::string& uri, const std::string& playlistURL) {
  const auto target = parseHttpURL(uri);
  const auto playlist = parseHttpURL(playlistURL);
  if (!target || !playlist) return true;  // not wrapped anyway
  switch (reachOf(*target)) {
    case HostReach::Loopback:
    case HostReach::LinkLocal:
      // A playlist the user picked on this machine keeps its own segments.
      return sameOrigin(*target, *playlist);
    case HostReach::Private:
      return reachOf(*playlist) != HostReach::Public;
    case HostReach::Public:
      return true;
  }
  return false;
}

// The last non-empty path segment, decoded and lower-cased; "data.ts" when none.
std::string localName(const urls::url_view& url) {
  std::string name;
  for (auto segment : url.segments())
    if (!segment.empty()) name = segment;
  if (name.empty()) return "data.ts";
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return name;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The query items of a URL or request URI, names and values percent-decoded.
std::vector<std::pair<std::string, std::optional<std::string>>> queryItems(std::string_view url) {
  std::vector<std::pair<std::string, std::optional<std::string>>> items;
  const auto question = url.find('?');
  if (question == std::string_view::npos) return items;
  std::string_view query = url.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto equals = item.find('=');
    auto name = percentDecode(item.substr(0, equals));
    std::optional<std::string> value;
    if (equals != std::string_view::npos) value = percentDecode(item.substr(equals + 1));
    items.emplace_back(name.value_or(std::string()), std::move(value));
  }
  return items;
}

}  // namespace

bool HLSm3u8Proxy::needsCORSProbe(std::string_view url) { return url.find(kNoProxyMarker) != std::string_view::npos; }

std::string HLSm3u8Proxy::encodeToLocalURL(const std::string& url, bool /*checkforProxy*/,
                                           const std::string& serverURL) {
  return encode(url, serverURL, providesCORS);
}

std::string HLSm3u8Proxy::encode(const std::string& url, const std::string& serverURL, const CORSProbe& probe) {
  const auto remote = parseHttpURL(url);
  if (!remote) {
    log(format("Not an http or https URL, handed out as it is: %s", clippedForLog(url).c_str()));
    return url;
  }
  if (needsCORSProbe(url) && probe(url)) return url;
  std::string local = serverURL;
  while (!local.empty() && local.back() == '/') local.pop_back();
  const std::string source = CRVNBase64::encode(reinterpret_cast<const uint8_t*>(url.data()), url.size());
  local += "/hlswrapper/" + percentEncode(localName(*remote), UrlCharacterSet::QueryValue);
  local += std::string("?") + kSourceItem + "=" + percentEncode(source, UrlCharacterSet::QueryValue);
  local += std::string("&") + kTagItem + "=" + CRVNHLSWrapperTag::tagForRemoteURL(url);
  return local;
}

std::optional<std::string> HLSm3u8Proxy::decodeTORemoteURL(std::string_view localURL) {
  const auto items = queryItems(localURL);
  if (items.empty() || !items.front().second || items.front().second->empty()) {
    log("We should not get here");
    return std::nullopt;
  }
  const auto bytes = CRVNBase64::decode(std::string_view(*items.front().second));
  if (!bytes) return std::nullopt;
  std::string remote(bytes->begin(), bytes->end());
  if (!isValidUTF8(remote) || !parseHttpURL(remote)) return std::nullopt;
  const auto tag = std::find_if(items.begin(), items.end(), [](const auto& item) { return item.first == kTagItem; });
  if (tag == items.end() || !tag->second || !CRVNHLSWrapperTag::isValidTag(*tag->second, remote)) {
    log(format("Refusing a wrapper URL this program did not issue: %s", repeatedForLog(localURL).c_str()));
    return std::nullopt;
  }
  return remote;
}

bool HLSm3u8Proxy::providesCORS(const std::string& url) {
  HttpRequest request{.method = "OPTIONS",
                      .url = url,
                      .headers = {{"Origin", kCORSProbeOrigin}, {"Access-Control-Request-Method", "GET"}},
                      .connectTimeout = kCORSProbeTimeout,
                      .timeout = kCORSProbeTimeout,
                      .maxResponseBytes = 64 * 1024};
  const HttpResponse response = HttpClient::perform(request);
  return response.transportOk() && response.status > 0 && response.header("Access-Control-Allow-Origin") == "*";
}

std::optional<Data> HLSm3u8Proxy::proxyDataForPlaylist(std::string_view playlist,
                                                       const std::string& playlistURL,
                                                       const std::string& serverURL) {
  if (!isValidUTF8(playlist)) {
    log(format("The playlist of %s is not UTF-8 text", clippedForLog(playlistURL).c_str()));
    return std::nullopt;
  }
  const std::string rewritten = rewritePlaylist(playlist, playlistURL, serverURL);
  return Data(rewritten.begin(), rewritten.end());
}

std::string HLSm3u8Proxy::rewritePlaylist(std::string_view playlist, const std::string& playlistURL,
                                          const std::string& serverURL) {
  // One probe per origin and playlist: a long playlist of marked URIs on one
  // server must not cost one probe per line.
  std::map<std::string, bool> answers;
  const CORSProbe probe = [&answers](const std::string& url) {
    const auto parsed = urls::parse_uri(url);
    const std::string origin = parsed ? std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_host_and_port())
                                      : url;
    auto found = answers.find(origin);
    if (found == answers.end()) found = answers.emplace(origin, providesCORS(url)).first;
    return found->second;
  };
  std::string output;
  while (!playlist.empty()) {
    const auto end = playlist.find('\n');
    const std::string_view line = playlist.substr(0, end);
    playlist = end == std::string_view::npos ? std::string_view() : playlist.substr(end + 1);
    output += rewriteLine(line, playlistURL, serverURL, probe);
  }
  return output;
}

std::string HLSm3u8Proxy::rewriteLine(std::string_view line, const std::string& playlistURL,
                                      const std::string& serverURL, const CORSProbe& probe) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view text = trim(line);
  if (text.empty()) return {};
  if (text.front() != '#') {
    const auto resolved = resolve(playlistURL, text);
    if (!resolved) {
      log(format("A URI that does not resolve stays as it is: %s", clippedForLog(text).c_str()));
      return std::string(text) + "\n";
    }
    if (!mayWrapPlaylistURI(*resolved, playlistURL)) {
      log(format("A local-network URI in a playlist from elsewhere stays as it is: %s",
                 clippedForLog(*resolved).c_str()));
      return std::string(text) + "\n";
    }
    return encode(*resolved, serverURL, probe) + "\n";
  }
  const auto matches = CRVNRegex::allMatches(line, kURIAttribute, true);
  if (matches.empty()) return std::string(line) + "\n";
  // The first attribute's value stands for every URI attribute of the line.
  const std::string& first = matches.front().text;
  const auto opening = first.find('"');
  const std::string value = first.substr(opening + 1, first.size() - opening - 2);
  const auto resolved = resolve(playlistURL, value);
  if (!resolved) {
    log(format("A URI attribute that does not resolve stays as it is: %s", clippedForLog(value).c_str()));
    return std::string(line) + "\n";
  }
  if (!mayWrapPlaylistURI(*resolved, playlistURL)) {
    log(format("A local-network URI in a playlist from elsewhere stays as it is: %s",
               clippedForLog(*resolved).c_str()));
    return std::string(line) + "\n";
  }
  const std::string replacement = "URI=\"" + encode(*resolved, serverURL, probe) + "\"";
  std::string rewritten;
  size_t position = 0;
  for (const auto& match : matches) {
    rewritten.append(line.substr(position, match.location - position));
    rewritten += replacement;
    position = match.location + match.text.size();
  }
  rewritten.append(line.substr(position));
  return rewritten + "\n";
}

}  // namespace crvn
