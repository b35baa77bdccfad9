#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/values/Value.h"
#include "tests/support/FragmentTimeline.h"

namespace crvn::bench {

// What a receiver that appends the fragments of a live stream as they arrive
// would hold of each track: the decode-time spans of every fragment, the gaps
// and overlaps between one fragment's end and the next one's start, and how
// each track's buffered end moves against the wall clock (the arrival times)
// and against the other track.
class LiveStreamAnalysis {
 public:
  // One piece of the stream (initialization segment or fragments) and the
  // wall-clock second it arrived.
  void append(double arrival, const Data& bytes);
  // The report, one line per figure.
  std::string report() const;

 private:
  struct TrackFigures {
    size_t fragments = 0, samples = 0;
    double end = -1;                       // buffered end (s) after the last fragment
    std::vector<double> gaps, overlaps;    // between fragments, seconds
    std::vector<double> endVersusWall;     // buffered end minus wall time, relative to the first fragment
    std::map<uint32_t, size_t> durations;  // sample durations (track units) and their counts
    size_t nonSyncFirstSamples = 0;        // fragments whose first sample is not a sync sample
    double firstStart = -1;
  };
  void takeFragment(double arrival, const test::FragmentTimeline::Fragment& fragment);

  test::FragmentTimeline timeline_;
  size_t taken_ = 0;
  double firstArrival_ = -1, firstEnd_ = -1, lastArrival_ = 0;
  std::map<uint32_t, TrackFigures> tracks_;
  std::vector<double> audioMinusVideoEnd_;  // after each fragment, seconds
  std::vector<double> intersectionVersusWall_;
};

}  // namespace crvn::bench
