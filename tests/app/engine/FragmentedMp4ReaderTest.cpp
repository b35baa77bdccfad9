#include <gtest/gtest.h>

#include "app/engine/FragmentedMp4Reader.h"

using namespace crvn;

namespace {
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
std::vector<uint8_t> box(const char* type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> b;
  put32(b, uint32_t(body.size() + 8));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
std::vector<uint8_t> fullBox(const char* type, uint8_t version, uint32_t flags, const std::vector<uint8_t>& rest) {
  std::vector<uint8_t> body = {version, uint8_t(flags >> 16), uint8_t(flags >> 8), uint8_t(flags)};
  body.insert(body.end(), rest.begin(), rest.end());
  return box(type, body);
}
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// A movie fragment with one track fragment: explicit durations or a default.
std::vector<uint8_t> fragment(uint32_t sequence, uint32_t track, uint64_t decodeTime, std::vector<uint32_t> durations,
                              uint32_t defaultDuration = 0) {
  std::vector<uint8_t> mfhd, tfhd, tfdt, trun;
  put32(mfhd, sequence);
  put32(tfhd, track);
  if (defaultDuration) put32(tfhd, defaultDuration);
  put32(tfdt, uint32_t(decodeTime >> 32));
  put32(tfdt, uint32_t(decodeTime));
  put32(trun, uint32_t(durations.size()));
  put32(trun, 0);  // data offset
  if (!defaultDuration)
    for (uint32_t d : durations) put32(trun, d);
  const uint32_t trunFlags = defaultDuration ? 0x001 : 0x101;
  auto traf = box("traf", concat({fullBox("tfhd", 0, defaultDuration ? 0x08 : 0, tfhd), fullBox("tfdt", 1, 0, tfdt),
                                  fullBox("trun", 0, trunFlags, trun)}));
  return concat({box("moof", concat({fullBox("mfhd", 0, 0, mfhd), traf})), box("mdat", std::vector<uint8_t>(100, 0))});
}
}  // namespace

TEST(FragmentedMp4ReaderTest, ReadsSequenceAndTrackTimingWhateverTheChunkSize) {
  const auto stream = concat({box("ftyp", std::vector<uint8_t>(16, 0)), box("moov", std::vector<uint8_t>(40, 0)),
                              fragment(1, 1, 0, {33333, 33334, 33333}), fragment(2, 2, 500, {1024}),
                              fragment(3, 1, 100000, {}, 33333)});
  for (size_t chunk : {size_t(1), size_t(7), stream.size()}) {
    FragmentedMp4Reader reader(1);
    for (size_t at = 0; at < stream.size(); at += chunk)
      reader.append(std::span<const uint8_t>(stream).subspan(at, std::min(chunk, stream.size() - at)));
    EXPECT_FALSE(reader.isMalformed());
    EXPECT_EQ(reader.fragmentCount(), 3);
    EXPECT_EQ(reader.sequenceNumber(), 3);
    EXPECT_EQ(reader.trackFragmentStart(), 100000);
    EXPECT_EQ(reader.trackDuration(), 100000);  // default duration with no samples listed
    EXPECT_EQ(reader.trackSampleCount(), 3);
  }
  FragmentedMp4Reader reader(1);
  reader.append(concat({fragment(1, 1, 0, {33333, 33334, 33333}), fragment(2, 2, 500, {1024})}));
  EXPECT_EQ(reader.trackFragmentStart(), 0);
  EXPECT_EQ(reader.trackDuration(), 100000);
}

TEST(FragmentedMp4ReaderTest, ABrokenBoxStopsTheReader) {
  FragmentedMp4Reader reader(1);
  reader.append(std::vector<uint8_t>{0, 0, 0, 4, 'f', 't', 'y', 'p'});
  EXPECT_TRUE(reader.isMalformed());
  FragmentedMp4Reader huge(1);
  huge.append(std::vector<uint8_t>{0x7F, 0, 0, 0, 'm', 'o', 'o', 'f'});
  EXPECT_TRUE(huge.isMalformed());
  EXPECT_EQ(huge.fragmentCount(), 0);
}
