#pragma once

#include <filesystem>
#include <optional>

namespace crvn::test {

// Writes a 16-bit stereo 44.1 kHz WAV file of a sine tone at half scale.
bool writeToneWav(const std::filesystem::path& path, double frequency, double seconds);

struct ToneMeasure {
  double frequency = 0;  // Hz, from the zero crossings of the first channel
  double rms = 0;        // of the first channel, 1.0 = full scale
  double seconds = 0;    // decoded length
};

// Decodes an audio file with the ffmpeg tool and measures the tone in it,
// leaving out the first and last `margin` seconds. None when it cannot be
// decoded or is too short.
std::optional<ToneMeasure> measureTone(const std::filesystem::path& file, double margin = 0.2);

}  // namespace crvn::test
