#include "tests/support/CmafFixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

namespace {

uint32_t bigEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

std::string boxType(const Data& box) {
  return box.size() >= 8 ? std::string(box.begin() + 4, box.begin() + 8) : "";
}

std::string codecsOf(const Data& init) {
  static const char kAvcC[] = "avcC";
  for (size_t i = 0; i + 8 <= init.size(); ++i) {
    if (std::memcmp(init.data() + i, kAvcC, 4) == 0) {
      char text[16];
      snprintf(text, sizeof text, "avc1.%02x%02x%02x", init[i + 5], init[i + 6], init[i + 7]);
      return text;
    }
  }
  return {};
}

CmafFixture make() {
  CmafFixture fixture;
  TempDir dir;
  const std::string file = (dir.path() / "pattern.mp4").string();
  const int status = runCommand({"ffmpeg",
                                 "-hide_banner",
                                 "-loglevel",
                                 "error",
                                 "-y",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc2=size=640x360:rate=30",
                                 "-t",
                                 "6",
                                 "-c:v",
                                 "libx264",
                                 "-pix_fmt",
                                 "yuv420p",
                                 "-profile:v",
                                 "main",
                                 "-g",
                                 "30",
                                 "-f",
                                 "mp4",
                                 "-movflags",
                                 "empty_moov+default_base_moof+frag_keyframe",
                                 file});
  if (status != 0) {
    fixture.error = "ffmpeg failed with status " + std::to_string(status);
    return fixture;
  }
  std::ifstream in(file, std::ios::binary);
  const Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Data pending;
  for (const Data& box : CmafFixture::splitTopLevelBoxes(bytes)) {
    const std::string type = boxType(box);
    if (type == "ftyp" || type == "moov") {
      fixture.initSegment.insert(fixture.initSegment.end(), box.begin(), box.end());
    } else if (type == "mdat") {
      pending.insert(pending.end(), box.begin(), box.end());
      fixture.fragments.push_back(std::move(pending));
      pending.clear();
    } else if (type != "mfra") {
      pending.insert(pending.end(), box.begin(), box.end());  // moof, and styp or sidx before it
    }
  }
  fixture.codecs = codecsOf(fixture.initSegment);
  if (fixture.initSegment.empty() || fixture.fragments.empty())
    fixture.error = "no fragments in the ffmpeg output";
  return fixture;
}

}  // namespace

std::vector<Data> CmafFixture::splitTopLevelBoxes(const Data& file) {
  std::vector<Data> boxes;
  size_t offset = 0;
  while (offset + 8 <= file.size()) {
    const uint32_t size = bigEndian32(file.data() + offset);
    if (size < 8 || size > file.size() - offset) break;
    boxes.emplace_back(file.begin() + static_cast<ptrdiff_t>(offset),
                       file.begin() + static_cast<ptrdiff_t>(offset + size));
    offset += size;
  }
  return boxes;
}

const CmafFixture& CmafFixture::shared() {
  static const CmafFixture fixture = make();
  return fixture;
}

}  // namespace crvn::test
