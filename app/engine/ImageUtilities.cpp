#include "app/engine/ImageUtilities.h"

#include "corvanetvsdk/CRVNCommon/CRVNBase64.h"

namespace crvn {

FloatRect aspectFitRect(bool allowUpscale, const FloatRect& a, const FloatRect& b) {
  FloatRect fitted = a;
  const double sourceRatio = a.width / a.height;
  const double targetRatio = b.width / b.height;
  if (sourceRatio >= targetRatio) {
    if (a.width > b.width || allowUpscale) {
      fitted.width = b.width;
      fitted.height = b.width / sourceRatio;
    }
    fitted.x = b.x;
    fitted.y = b.y + (b.height - fitted.height) * 0.5;
  } else {
    if (a.height > b.height || allowUpscale) {
      fitted.height = b.height;
      fitted.width = sourceRatio * b.height;
    }
    fitted.x = b.x + (b.width - fitted.width) * 0.5;
    fitted.y = b.y;
  }
  return fitted;
}

std::optional<std::string> base64EncodeBytes(const uint8_t* bytes, uint32_t length) {
  if (!bytes) return std::nullopt;
  return CRVNBase64::encode(bytes, length);
}

}  // namespace crvn
