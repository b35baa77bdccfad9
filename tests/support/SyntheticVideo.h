#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/VideoFrame.h"

namespace crvn::test {

// An NV12 full-range picture with a moving pattern: frame `index` differs from
// its neighbours, so an encoder has something to code.
VideoFrameRef syntheticFrame(uint32_t width, uint32_t height, uint64_t index, uint64_t captureTime = 0);
// A picture of one colour (Y, Cb, Cr).
VideoFrameRef solidFrame(uint32_t width, uint32_t height, uint8_t y, uint8_t cb, uint8_t cr);

// `count` ADTS frames (AAC LC, 44.1 kHz, stereo, 1024 samples each) of a
// tone, made with libavcodec's AAC encoder.
std::vector<std::vector<uint8_t>> adtsToneFrames(size_t count);

// A finished HLS stream in `folder` as ffmpeg's HLS muxer writes it:
// "master.m3u8" with a 360p ("v0.m3u8") and a 720p ("v1.m3u8") variant, each
// H.264 with AAC in 2-second segments. ffmpeg's messages on failure.
std::optional<std::string> writeTwoVariantHLS(const std::string& folder, int seconds);

// A test clip of the given length at path, H.264 (320x240) with AAC sound,
// in the container its name's extension asks for; false when ffmpeg fails.
bool writeTestClip(const std::string& path, int seconds);

// Runs a shell command; its standard output, and its exit status in `status`.
std::string commandOutput(const std::string& command, int* status = nullptr);

}  // namespace crvn::test
