#include "tests/support/ToneAnalysis.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include "tests/support/NetworkNamespace.h"

namespace crvn::test {

namespace {

void put16(std::ofstream& out, uint16_t v) { out.put(char(v & 0xFF)).put(char(v >> 8)); }
void put32(std::ofstream& out, uint32_t v) {
  put16(out, uint16_t(v & 0xFFFF));
  put16(out, uint16_t(v >> 16));
}

}  // namespace

bool writeToneWav(const std::filesystem::path& path, double frequency, double seconds) {
  constexpr uint32_t kRate = 44100;
  const auto frames = uint32_t(seconds * kRate);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put32(out, 36 + frames * 4);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);
  put16(out, 2);
  put32(out, kRate);
  put32(out, kRate * 4);
  put16(out, 4);
  put16(out, 16);
  out.write("data", 4);
  put32(out, frames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto sample = int16_t(std::lround(16383.0 * std::sin(2.0 * M_PI * frequency * i / kRate)));
    put16(out, uint16_t(sample));
    put16(out, uint16_t(sample));
  }
  return bool(out);
}

std::optional<ToneMeasure> measureTone(const std::filesystem::path& file, double margin) {
  const auto raw = file.parent_path() / (file.filename().string() + ".pcm");
  if (runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", file.string(), "-f", "s16le", "-ac", "1",
                  "-ar", "44100", raw.string()}) != 0)
    return std::nullopt;
  std::ifstream in(raw, std::ios::binary);
  std::vector<int16_t> samples;
  int16_t sample;
  while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
  const auto skip = size_t(margin * 44100);
  if (samples.size() < 2 * skip + 4410) return std::nullopt;
  ToneMeasure measure;
  measure.seconds = samples.size() / 44100.0;
  size_t crossings = 0;
  double energy = 0;
  size_t first = 0, last = 0;
  for (size_t i = skip + 1; i < samples.size() - skip; ++i) {
    energy += double(samples[i]) * samples[i];
    if ((samples[i - 1] < 0) != (samples[i] < 0) && samples[i - 1] < 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  const size_t counted = samples.size() - 2 * skip - 1;
  measure.rms = std::sqrt(energy / counted) / 32768.0;
  if (crossings >= 2) measure.frequency = (crossings - 1) * 44100.0 / double(last - first);
  return measure;
}

}  // namespace crvn::test
