#pragma once

#include <cstdint>

namespace crvn {

// BGRA pixels (alpha ignored) to full-range BT.709 NV12, each chroma sample
// the mean of a 2 x 2 block. Made for the capture path, where every frame of
// a display is converted: with AVX2 a 1080p frame takes about a millisecond,
// an order of magnitude less than a general-purpose scaler. Integer arithmetic
// with 15-bit coefficients; the vector and the portable code give the same
// bytes.
class NV12Converter {
 public:
  struct Planes {
    uint8_t* y;
    uint32_t strideY;
    uint8_t* uv;
    uint32_t strideUV;
  };

  // Converts width x height pixels (both even, rows of bytesPerRow bytes);
  // chooses the vector code when the processor has AVX2.
  static void convert(const uint8_t* bgra, uint32_t bytesPerRow, uint32_t width, uint32_t height,
                      const Planes& out);
  // The same without vector code.
  static void convertPortable(const uint8_t* bgra, uint32_t bytesPerRow, uint32_t width, uint32_t height,
                              const Planes& out);
  static bool hasVectorPath();
};

}  // namespace crvn
