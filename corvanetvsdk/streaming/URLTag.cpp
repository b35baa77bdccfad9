#include "corvanetvsdk/streaming/URLTag.h"

namespace crvn {

std::string URLTag::stringValue() const {
  std::string value = ManifestTag::stringValue();
  if (urlString_) value += "\n" + *urlString_;
  return value;
}

}  // namespace crvn
