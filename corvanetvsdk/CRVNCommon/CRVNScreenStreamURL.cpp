#include "corvanetvsdk/CRVNCommon/CRVNScreenStreamURL.h"

#include <strings.h>
#include <algorithm>

namespace crvn {

namespace {

bool isContextID(std::string_view text) {
  return text.size() == CRVNScreenStreamURL::kContextIDLength &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool CRVNScreenStreamURL::hasMirrorScheme(std::string_view url) {
  return url.size() > kScheme.size() && url[kScheme.size()] == ':' &&
         strncasecmp(url.data(), kScheme.data(), kScheme.size()) == 0;
}

bool CRVNScreenStreamURL::isServedScreenStream(std::string_view url, std::string_view serverURL) {
  while (!serverURL.empty() && serverURL.back() == '/') serverURL.remove_suffix(1);
  if (serverURL.empty() || !url.starts_with(serverURL)) return false;
  std::string_view path = url.substr(serverURL.size());
  for (const std::string_view route : {"/mirror/ws/", "/mirror/"}) {
    if (path.starts_with(route)) return isContextID(path.substr(route.size()));
  }
  return false;
}

bool CRVNScreenStreamURL::isScreenStream(std::string_view url, const std::optional<std::string>& serverURL) {
  return hasMirrorScheme(url) || (serverURL && isServedScreenStream(url, *serverURL));
}

bool CRVNScreenStreamURL::isWithoutHWEncoder(std::string_view url) {
  if (!hasMirrorScheme(url)) return false;
  const auto mark = url.find('?');
  if (mark == std::string_view::npos) return false;
  std::string_view query = url.substr(mark + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto amp = query.find('&');
    if (query.substr(0, amp) == "noHWEncoder=true") return true;
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return false;
}

}  // namespace crvn
