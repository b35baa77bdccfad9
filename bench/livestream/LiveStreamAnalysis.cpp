#include "bench/livestream/LiveStreamAnalysis.h"

#include <algorithm>
#include <cstdio>

namespace crvn::bench {

namespace {

constexpr double kSignificant = 0.001;  // gaps and overlaps under 1 ms are rounding

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * double(values.size() - 1) + 0.5))];
}

// Least-squares slope of the values against their arrival order scaled to
// the span, in ms per minute of stream.
double slopePerMinute(const std::vector<double>& values, double seconds) {
  if (values.size() < 2 || seconds <= 0) return 0;
  const double n = double(values.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const double x = seconds * double(i) / (n - 1);
    sx += x, sy += values[i], sxx += x * x, sxy += x * values[i];
  }
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d * 60 * 1000;
}

std::string spread(const std::vector<double>& seconds) {
  char text[96];
  std::snprintf(text, sizeof text, "min %+7.1f p5 %+7.1f p50 %+7.1f p95 %+7.1f max %+7.1f",
                1000 * percentile(seconds, 0), 1000 * percentile(seconds, 0.05),
                1000 * percentile(seconds, 0.5), 1000 * percentile(seconds, 0.95),
                1000 * percentile(seconds, 1));
  return text;
}

}  // namespace

void LiveStreamAnalysis::append(double arrival, const Data& bytes) {
  timeline_.append(bytes);
  for (; taken_ < timeline_.fragments().size(); ++taken_)
    takeFragment(arrival, timeline_.fragments()[taken_]);
}

void LiveStreamAnalysis::takeFragment(double arrival, const test::FragmentTimeline::Fragment& fragment) {
  for (const auto& run : fragment.runs) {
    auto& figures = tracks_[run.trackID];
    const double start = timeline_.seconds(run.trackID, run.decodeTime);
    const double end = timeline_.seconds(run.trackID, run.decodeTime + run.duration());
    if (figures.end >= 0) {
      if (start > figures.end + kSignificant) figures.gaps.push_back(start - figures.end);
      if (start < figures.end - kSignificant) figures.overlaps.push_back(figures.end - start);
    } else {
      figures.firstStart = start;
    }
    figures.end = std::max(figures.end, end);
    ++figures.fragments;
    figures.samples += run.samples.size();
    for (const auto& sample : run.samples) ++figures.durations[sample.duration];
    if (!run.samples.empty() && !run.samples.front().isSync()) ++figures.nonSyncFirstSamples;
  }
  const uint32_t video = timeline_.trackWithHandler("vide"), audio = timeline_.trackWithHandler("soun");
  double intersection = -1;
  for (const auto& [id, figures] : tracks_)
    intersection = intersection < 0 ? figures.end : std::min(intersection, figures.end);
  if (firstArrival_ < 0) {
    firstArrival_ = arrival;
    firstEnd_ = intersection;
  }
  lastArrival_ = arrival;
  const double wall = arrival - firstArrival_;
  for (auto& [id, figures] : tracks_) figures.endVersusWall.push_back(figures.end - firstEnd_ - wall);
  intersectionVersusWall_.push_back(intersection - firstEnd_ - wall);
  if (video && audio && tracks_.count(video) && tracks_.count(audio))
    audioMinusVideoEnd_.push_back(tracks_[audio].end - tracks_[video].end);
}

std::string LiveStreamAnalysis::report() const {
  std::string out;
  char line[512];
  const double seconds = lastArrival_ - firstArrival_;
  std::snprintf(line, sizeof line, "%zu fragments over %.1f s of wall clock\n", timeline_.fragments().size(),
                seconds);
  out += line;
  for (const auto& [id, track] : timeline_.tracks()) {
    const auto found = tracks_.find(id);
    if (found == tracks_.end()) continue;
    const auto& f = found->second;
    std::string durations;
    for (const auto& [duration, count] : f.durations) {
      if (durations.size() > 60) break;
      durations += " " + std::to_string(duration) + "x" + std::to_string(count);
    }
    std::snprintf(
        line, sizeof line,
        "track %u (%s, timescale %u%s): %zu fragments, %zu samples, first decode time %.4f s, "
        "buffered end %.4f s\n  sample durations:%s\n"
        "  gaps > 1 ms: %zu (largest %.1f ms, total %.1f ms); overlaps > 1 ms: %zu (largest %.1f ms, "
        "total %.1f ms); fragments not starting with a sync sample: %zu\n",
        id, track.handler.c_str(), track.timescale, track.hasEditList ? ", edit list" : "", f.fragments,
        f.samples, f.firstStart, f.end, durations.c_str(), f.gaps.size(), 1000 * percentile(f.gaps, 1),
        1000 *
            [&] {
              double s = 0;
              for (double g : f.gaps) s += g;
              return s;
            }(),
        f.overlaps.size(), 1000 * percentile(f.overlaps, 1),
        1000 *
            [&] {
              double s = 0;
              for (double o : f.overlaps) s += o;
              return s;
            }(),
        f.nonSyncFirstSamples);
    out += line;
    std::snprintf(line, sizeof line, "  buffered end vs wall clock (ms): %s; drift %+.1f ms/min\n",
                  spread(f.endVersusWall).c_str(), slopePerMinute(f.endVersusWall, seconds));
    out += line;
  }
  std::snprintf(line, sizeof line, "both tracks' buffered end vs wall clock (ms): %s; drift %+.1f ms/min\n",
                spread(intersectionVersusWall_).c_str(), slopePerMinute(intersectionVersusWall_, seconds));
  out += line;
  if (!audioMinusVideoEnd_.empty()) {
    std::snprintf(line, sizeof line, "audio end minus video end (ms): %s; drift %+.1f ms/min\n",
                  spread(audioMinusVideoEnd_).c_str(), slopePerMinute(audioMinusVideoEnd_, seconds));
    out += line;
  }
  return out;
}

}  // namespace crvn::bench
