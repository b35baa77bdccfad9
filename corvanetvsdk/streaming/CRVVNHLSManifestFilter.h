#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvanetvsdk/streaming/URLTag.h"

namespace crvn {

// Removes from an HLS master playlist what televisions mishandle: tags outside
// a fixed list of known ones, and variants below 640 lines with their URI
// lines. A media playlist keeps all its tags. Comment and blank lines go.
class CRVVNHLSManifestFilter {
 public:
  explicit CRVVNHLSManifestFilter(std::string manifest);

  // The kept tags, one after another on their own lines.
  std::string stringValue() const;
  const std::vector<std::shared_ptr<URLTag>>& tags() const { return tags_; }

 private:
  void parseManifestString(const std::string& manifest);
  void storeTag(const std::shared_ptr<URLTag>& tag);

  std::string manifest_;
  bool isMasterPlaylist_ = false;
  std::vector<std::shared_ptr<URLTag>> tags_;
};

}  // namespace crvn
