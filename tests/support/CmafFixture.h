#pragma once

#include <string>
#include <vector>

#include "platform/values/Value.h"

namespace crvn::test {

// A fragmented-MP4 test stream made by the ffmpeg command line from a test
// pattern (H.264 main profile, 640x360, 30 fps, 6 s, a key frame each second),
// split at its top-level boxes into the initialization segment (ftyp + moov)
// and one fragment per moof + mdat. Made once per process.
struct CmafFixture {
  Data initSegment;
  std::vector<Data> fragments;
  std::string codecs;  // "avc1.PPCCLL" from the avcC box
  std::string error;   // why the stream could not be made

  bool ok() const { return error.empty() && !initSegment.empty() && !fragments.empty(); }
  static const CmafFixture& shared();

  // Top-level boxes (size + type + payload), in order; none past a broken size.
  static std::vector<Data> splitTopLevelBoxes(const Data& file);
};

}  // namespace crvn::test
