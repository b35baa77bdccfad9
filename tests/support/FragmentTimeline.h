#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/values/Value.h"

namespace crvn::test {

// The timing of every track of a fragmented MP4 stream, read from its boxes:
// the initialization segment's tracks (handler, timescale, edit list) and,
// for each movie fragment, each track's decode time and samples (tfdt, trun
// with the tfhd and trex defaults).
class FragmentTimeline {
 public:
  struct Track {
    std::string handler;  // "vide", "soun"
    uint32_t timescale = 0;
    bool hasEditList = false;
    uint32_t defaultDuration = 0, defaultFlags = 0;  // trex
  };
  struct Sample {
    uint32_t duration = 0, size = 0, flags = 0;
    bool isSync() const { return !(flags & 0x10000); }
    uint32_t dependsOn() const { return (flags >> 24) & 0x3; }
  };
  struct Run {
    uint32_t trackID = 0;
    uint64_t decodeTime = 0;  // in the track's timescale
    std::vector<Sample> samples;
    uint64_t duration() const;
  };
  struct Fragment {
    uint32_t sequenceNumber = 0;
    std::vector<Run> runs;
    const Run* run(uint32_t trackID) const;
  };

  // Reads the next top-level boxes of the stream (an initialization segment,
  // movie fragments and their media data, in any pieces). False when the
  // stream breaks the box structure.
  bool append(const Data& bytes);

  const std::map<uint32_t, Track>& tracks() const { return tracks_; }
  const std::vector<Fragment>& fragments() const { return fragments_; }
  // The first track with this handler; 0 when there is none.
  uint32_t trackWithHandler(const std::string& handler) const;
  // A track's decode time in seconds.
  double seconds(uint32_t trackID, uint64_t decodeTime) const;

 private:
  void readMovie(const uint8_t* body, size_t size);
  void readMovieFragment(const uint8_t* body, size_t size);

  Data pending_;
  std::map<uint32_t, Track> tracks_;
  std::vector<Fragment> fragments_;
};

}  // namespace crvn::test
