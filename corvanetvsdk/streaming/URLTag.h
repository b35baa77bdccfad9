#pragma once

#include <optional>
#include <string>

#include "corvanetvsdk/streaming/ManifestTag.h"

namespace crvn {

// A tag line with the URI line that follows it, if any.
class URLTag : public ManifestTag {
 public:
  const std::optional<std::string>& urlString() const { return urlString_; }
  void setUrlString(std::optional<std::string> urlString) { urlString_ = std::move(urlString); }
  std::string stringValue() const override;

 private:
  std::optional<std::string> urlString_;
};

}  // namespace crvn
