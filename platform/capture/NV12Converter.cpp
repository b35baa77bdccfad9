#include "platform/capture/NV12Converter.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CRVN_NV12_AVX2 1
#endif

namespace crvn {

namespace {

// BT.709 (Kr 0.2126, Kb 0.0722), full range, times 2^15. Each row sums to
// 2^15 (luma) or to 0 (chroma), so grey stays exactly grey.
constexpr int kYB = 2366, kYG = 23436, kYR = 6966;
constexpr int kCbB = 16384, kCbG = -12630, kCbR = -3754;
constexpr int kCrB = -1502, kCrG = -14882, kCrR = 16384;
constexpr int kLumaRound = 1 << 14;
// Chroma from the sum of four pixels: scale 2^17, offset 128, rounded.
constexpr int kChromaOffset = (128 << 17) + (1 << 16);

inline uint8_t luma(const uint8_t* p) {
  return uint8_t((kYB * p[0] + kYG * p[1] + kYR * p[2] + kLumaRound) >> 15);
}

inline uint8_t chroma(int cB, int cG, int cR, int sumB, int sumG, int sumR) {
  return uint8_t(std::min(255, (cB * sumB + cG * sumG + cR * sumR + kChromaOffset) >> 17));
}

// Columns [from, width) of one pair of rows.
void convertRowPair(const uint8_t* row0, const uint8_t* row1, uint32_t from, uint32_t width, uint8_t* y0,
                    uint8_t* y1, uint8_t* uv) {
  for (uint32_t x = from; x < width; x += 2) {
    const uint8_t* a = row0 + size_t(x) * 4;
    const uint8_t* b = row1 + size_t(x) * 4;
    y0[x] = luma(a);
    y0[x + 1] = luma(a + 4);
    y1[x] = luma(b);
    y1[x + 1] = luma(b + 4);
    const int sumB = a[0] + a[4] + b[0] + b[4];
    const int sumG = a[1] + a[5] + b[1] + b[5];
    const int sumR = a[2] + a[6] + b[2] + b[6];
    uv[x] = chroma(kCbB, kCbG, kCbR, sumB, sumG, sumR);
    uv[x + 1] = chroma(kCrB, kCrG, kCrR, sumB, sumG, sumR);
  }
}

#ifdef CRVN_NV12_AVX2

// 32-bit lanes in the order 0, 4, 1, 5, ...: undoes the per-128-bit-lane
// interleaving of the two pack steps.
__attribute__((target("avx2"))) inline __m256i packBytes(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Luma of 8 pixels as 8 32-bit values, in pixel order.
__attribute__((target("avx2"))) inline __m256i luma8(__m256i pixels, __m256i coefficients) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low =
      _mm256_madd_epi16(_mm256_unpacklo_epi8(pixels, zero), coefficients);  // pixels 0 1 | 4 5
  const __m256i high =
      _mm256_madd_epi16(_mm256_unpackhi_epi8(pixels, zero), coefficients);  // pixels 2 3 | 6 7
  const __m256i sums = _mm256_hadd_epi32(low, high);                        // 0 1 2 3 | 4 5 6 7
  return _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(kLumaRound)), 15);
}

// Cb, Cr of the four 2 x 2 blocks of 8 pixels of two rows, as 8 32-bit
// values in output order (Cb0 Cr0 Cb1 Cr1 | Cb2 Cr2 Cb3 Cr3).
__attribute__((target("avx2"))) inline __m256i chroma8(__m256i top, __m256i bottom, __m256i cbCoefficients,
                                                       __m256i crCoefficients) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_add_epi16(_mm256_unpacklo_epi8(top, zero), _mm256_unpacklo_epi8(bottom, zero));
  const __m256i high = _mm256_add_epi16(_mm256_unpackhi_epi8(top, zero), _mm256_unpackhi_epi8(bottom, zero));
  // Each 64-bit half holds one pixel's four channel sums; add the neighbour.
  const __m256i lowPairs = _mm256_add_epi16(low, _mm256_bsrli_epi128(low, 8));     // block 0 | block 2
  const __m256i highPairs = _mm256_add_epi16(high, _mm256_bsrli_epi128(high, 8));  // block 1 | block 3
  const __m256i blocks = _mm256_unpacklo_epi64(lowPairs, highPairs);               // 0 1 | 2 3
  const __m256i sums = _mm256_hadd_epi32(_mm256_madd_epi16(blocks, cbCoefficients),
                                         _mm256_madd_epi16(blocks, crCoefficients));  // Cb0 Cb1 Cr0 Cr1 | ...
  const __m256i values = _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(kChromaOffset)), 17);
  return _mm256_shuffle_epi32(values, _MM_SHUFFLE(3, 1, 2, 0));
}

__attribute__((target("avx2"))) inline __m256i channelCoefficients(int b, int g, int r) {
  return _mm256_setr_epi16(int16_t(b), int16_t(g), int16_t(r), 0, int16_t(b), int16_t(g), int16_t(r), 0,
                           int16_t(b), int16_t(g), int16_t(r), 0, int16_t(b), int16_t(g), int16_t(r), 0);
}

__attribute__((target("avx2"))) void convertAVX2(const uint8_t* bgra, uint32_t bytesPerRow, uint32_t width,
                                                 uint32_t height, const NV12Converter::Planes& out) {
  const __m256i yCoefficients = channelCoefficients(kYB, kYG, kYR);
  const __m256i cbCoefficients = channelCoefficients(kCbB, kCbG, kCbR);
  const __m256i crCoefficients = channelCoefficients(kCrB, kCrG, kCrR);
  const uint32_t vectorWidth = width & ~31u;  // 32 pixels a step
  for (uint32_t row = 0; row < height; row += 2) {
    const uint8_t* row0 = bgra + size_t(row) * bytesPerRow;
    const uint8_t* row1 = row0 + bytesPerRow;
    uint8_t* y0 = out.y + size_t(row) * out.strideY;
    uint8_t* y1 = y0 + out.strideY;
    uint8_t* uv = out.uv + size_t(row / 2) * out.strideUV;
    for (uint32_t x = 0; x < vectorWidth; x += 32) {
      __m256i top[4], bottom[4];
      for (int i = 0; i < 4; ++i) {
        top[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + size_t(x + 8 * i) * 4));
        bottom[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + size_t(x + 8 * i) * 4));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x),
                          packBytes(luma8(top[0], yCoefficients), luma8(top[1], yCoefficients),
                                    luma8(top[2], yCoefficients), luma8(top[3], yCoefficients)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x),
                          packBytes(luma8(bottom[0], yCoefficients), luma8(bottom[1], yCoefficients),
                                    luma8(bottom[2], yCoefficients), luma8(bottom[3], yCoefficients)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + x),
                          packBytes(chroma8(top[0], bottom[0], cbCoefficients, crCoefficients),
                                    chroma8(top[1], bottom[1], cbCoefficients, crCoefficients),
                                    chroma8(top[2], bottom[2], cbCoefficients, crCoefficients),
                                    chroma8(top[3], bottom[3], cbCoefficients, crCoefficients)));
    }
    convertRowPair(row0, row1, vectorWidth, width, y0, y1, uv);
  }
}

#endif

}  // namespace

bool NV12Converter::hasVectorPath() {
#ifdef CRVN_NV12_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

void NV12Converter::convert(const uint8_t* bgra, uint32_t bytesPerRow, uint32_t width, uint32_t height,
                            const Planes& out) {
#ifdef CRVN_NV12_AVX2
  if (hasVectorPath()) return convertAVX2(bgra, bytesPerRow, width, height, out);
#endif
  convertPortable(bgra, bytesPerRow, width, height, out);
}

void NV12Converter::convertPortable(const uint8_t* bgra, uint32_t bytesPerRow, uint32_t width,
                                    uint32_t height, const Planes& out) {
  for (uint32_t row = 0; row < height; row += 2) {
    const uint8_t* row0 = bgra + size_t(row) * bytesPerRow;
    uint8_t* y0 = out.y + size_t(row) * out.strideY;
    convertRowPair(row0, row0 + bytesPerRow, 0, width, y0, y0 + out.strideY,
                   out.uv + size_t(row / 2) * out.strideUV);
  }
}

}  // namespace crvn
