// Frame-border analysis of SampleProcessor: finds uniform bands around a
// picture that is not 16:9 and crops it to 16:9 when it has them.
#include <algorithm>
#include <array>
#include <cmath>

#include "app/engine/SampleProcessor.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
constexpr double k16by9 = 1.7777777777777777;

struct RGB {
  int r, g, b;
};

// Full-range BT.601 YCbCr to RGB.
RGB toRGB(int y, int cb, int cr) {
  auto clamp = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
  return {clamp(y + 1.402 * (cr - 128)), clamp(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
          clamp(y + 1.772 * (cb - 128))};
}

// Calls f(rgb) for every pixel of the rectangle; false when it is empty,
// infinite or does not lie inside the frame.
template <class F>
bool forEachPixel(const PixelRect& rect, const VideoFrame* frame, F f) {
  if (!frame || !std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
      !std::isfinite(rect.height) || rect.width < 1 || rect.height < 1 || rect.x < 0 || rect.y < 0)
    return false;
  const auto x0 = static_cast<uint32_t>(rect.x), y0 = static_cast<uint32_t>(rect.y);
  const auto w = static_cast<uint32_t>(rect.width), h = static_cast<uint32_t>(rect.height);
  if (uint64_t(x0) + w > frame->width || uint64_t(y0) + h > frame->height) return false;
  if (frame->planeY.size() < size_t(frame->strideY) * frame->height ||
      frame->planeUV.size() < size_t(frame->strideUV) * ((frame->height + 1) / 2))
    return false;
  for (uint32_t y = y0; y < y0 + h; ++y) {
    const uint8_t* luma = frame->planeY.data() + size_t(y) * frame->strideY;
    const uint8_t* chroma = frame->planeUV.data() + size_t(y / 2) * frame->strideUV;
    for (uint32_t x = x0; x < x0 + w; ++x) {
      const uint32_t c = x & ~1u;
      f(toRGB(luma[x], chroma[c], chroma[c + 1]));
    }
  }
  return true;
}
}  // namespace

double SampleProcessor::cropAspectRatioForFrame(const VideoFrame& frame, uint32_t orientation) {
  const bool turned = orientation >= 5 && orientation <= 8;
  const double target = turned ? 9.0 / 16.0 : k16by9;
  const bool applies = (frame.width > frame.height && !turned) || (frame.width < frame.height && turned);
  if (!applies || frame.height == 0) return -1;
  if (std::fabs(double(frame.width) / frame.height - target) <= 0.01) return -1;
  return target;
}

int32_t SampleProcessor::shouldCropFrameTo16x9(const VideoFrame& frame, uint32_t orientation) {
  const double r = cropAspectRatioForFrame(frame, orientation);
  if (r < 0) return -1;
  const double W = frame.width, H = frame.height;
  PixelRect first, second;
  if (W / H > r) {
    const double m = std::floor((W - r * H) * 0.5) - 6;
    if (m <= 2) return -1;
    first = {0, 0, m, H};
    second = {W - m, 0, m, H};
  } else {
    const double m = std::floor((H - W / r) * 0.5) - 6;
    if (m <= 2) return -1;
    first = {0, H - m, W, m};
    second = {0, 0, W, m};
  }
  auto shrink = [](PixelRect rect) { return PixelRect{rect.x + 4, rect.y + 4, rect.width - 8, rect.height - 8}; };
  const int32_t a = isRectSolid(shrink(first), &frame);
  const int32_t b = isRectSolid(shrink(second), &frame);
  if (a < 0 || b < 0) {
    CRVNLog(static_cast<const SampleProcessor*>(nullptr),
            format("WARNING: Failed to analyze whether a (%zu x %zu) frame has dark borders. Will skip analysis.",
                   size_t(frame.width), size_t(frame.height)));
    return -1;
  }
  return a == 1 && b == 1 ? 1 : 0;
}

int32_t SampleProcessor::isRectSolid(const PixelRect& rect, const VideoFrame* frame) {
  std::array<std::array<uint64_t, 256>, 3> histograms{};
  uint64_t pixels = 0;
  if (!forEachPixel(rect, frame, [&](RGB p) {
        ++histograms[0][p.r];
        ++histograms[1][p.g];
        ++histograms[2][p.b];
        ++pixels;
      }))
    return -1;
  const uint64_t limit = static_cast<uint64_t>(0.15 * double(pixels));
  for (const auto& histogram : histograms) {
    uint64_t sum = 0;
    for (int v = 0; v < 256; ++v) sum += uint64_t(v) * histogram[v];
    const int mean = static_cast<int>(sum / pixels);
    const int low = std::max(mean - 30, 0), high = mean + 30;
    uint64_t outside = 0;
    for (int v = 0; v < 256; ++v)
      if (v < low || v > high) outside += histogram[v];
    if (outside >= limit) return 0;
  }
  return 1;
}

int32_t SampleProcessor::isRectDark(const PixelRect& rect, const VideoFrame* frame) {
  uint64_t sums[3] = {0, 0, 0}, pixels = 0;
  if (!forEachPixel(rect, frame, [&](RGB p) {
        sums[0] += p.r;
        sums[1] += p.g;
        sums[2] += p.b;
        ++pixels;
      }))
    return -1;
  for (uint64_t sum : sums)
    if (sum / pixels >= 40) return 0;
  return 1;
}

VideoFrameRef SampleProcessor::createProcessedVideoFrameFrom(const VideoFrameRef& frame, uint32_t /*orientation*/,
                                                            bool /*shouldRotate*/) const {
  if (!frame || !_shouldCropFrameTo16x9 || frame->height == 0) return frame;
  const double ratio = double(frame->width) / frame->height;
  if (std::fabs(ratio - k16by9) <= 0.01) return frame;
  uint32_t width = frame->width, height = frame->height;
  if (ratio > k16by9)
    width = static_cast<uint32_t>(height * k16by9);
  else
    height = static_cast<uint32_t>(width / k16by9);
  width &= ~1u;
  height &= ~1u;
  if (width == 0 || height == 0) return nullptr;
  const uint32_t x0 = ((frame->width - width) / 2) & ~1u, y0 = ((frame->height - height) / 2) & ~1u;
  if (frame->planeY.size() < size_t(frame->strideY) * frame->height ||
      frame->planeUV.size() < size_t(frame->strideUV) * ((frame->height + 1) / 2))
    return nullptr;
  auto cropped = std::make_shared<VideoFrame>();
  cropped->width = width;
  cropped->height = height;
  cropped->strideY = cropped->strideUV = width;
  cropped->captureTime = frame->captureTime;
  cropped->planeY.resize(size_t(width) * height);
  cropped->planeUV.resize(size_t(width) * (height / 2));
  for (uint32_t y = 0; y < height; ++y)
    std::copy_n(frame->planeY.data() + size_t(y0 + y) * frame->strideY + x0, width,
                cropped->planeY.data() + size_t(y) * width);
  for (uint32_t y = 0; y < height / 2; ++y)
    std::copy_n(frame->planeUV.data() + size_t(y0 / 2 + y) * frame->strideUV + x0, width,
                cropped->planeUV.data() + size_t(y) * width);
  return cropped;
}

void SampleProcessor::startAnalysis(const VideoFrameRef& frame, uint32_t orientation) {
  isAnalysingFrame = true;
  lastAnalyzedFrame = frame.get();
  analysisQueue->async([weak = weak_from_this(), frame, orientation] {
    auto self = weak.lock();
    if (!self) return;
    self->analyzeFrame(frame, orientation);
    self->previousFrameAnalysisEndTime = self->now();
    self->isAnalysingFrame = false;
  });
}

void SampleProcessor::analyzeFrame(const VideoFrameRef& frame, uint32_t orientation) {
  if (!frame) return;
  const int32_t result = shouldCropFrameTo16x9(*frame, orientation);
  if (result >= 0) _shouldCropFrameTo16x9 = result == 1;
}

}  // namespace crvn
