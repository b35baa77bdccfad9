#include "corvanetvsdk/streaming/CRVVNHLSManifestFilter.h"

#include <string_view>

namespace crvn {

CRVVNHLSManifestFilter::CRVVNHLSManifestFilter(std::string manifest)
    : manifest_(std::move(manifest)),
      isMasterPlaylist_(manifest_.find("EXT-X-STREAM-INF") != std::string::npos) {
  parseManifestString(manifest_);
}

void CRVVNHLSManifestFilter::parseManifestString(const std::string& manifest) {
  std::shared_ptr<URLTag> current;
  const std::string_view text = manifest;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("#EXT")) {
      if (current) storeTag(current);
      current = std::make_shared<URLTag>();
      current->setTag(std::string(line));
    } else if (!line.empty() && !line.starts_with('#') && current) {
      current->setUrlString(std::string(line));
    }
    start = end + 1;
  }
  if (current) storeTag(current);
}

void CRVVNHLSManifestFilter::storeTag(const std::shared_ptr<URLTag>& tag) {
  if (tag->isValid() || !isMasterPlaylist_) tags_.push_back(tag);
}

std::string CRVVNHLSManifestFilter::stringValue() const {
  std::string value;
  for (const auto& tag : tags_) {
    if (!value.empty()) value += '\n';
    value += tag->stringValue();
  }
  return value;
}

}  // namespace crvn
