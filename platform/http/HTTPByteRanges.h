#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace crvn {

// The "Range" header of a request, resolved against a body length.
class HTTPByteRanges {
 public:
  struct Range {
    uint64_t first;  // inclusive
    uint64_t last;   // inclusive
    uint64_t length() const { return last - first + 1; }
    bool operator==(const Range&) const = default;
  };
  enum class Outcome {
    Ignored,        // malformed, not in bytes, or too many ranges: serve the whole body
    Unsatisfiable,  // well formed, but no range overlaps the body
    Satisfiable,
  };
  static constexpr size_t kMaxRanges = 16;

  // "bytes=0-99", "bytes=100-", "bytes=-500", several separated by commas.
  // Overlapping and adjacent ranges are coalesced and the result is in
  // ascending order.
  static HTTPByteRanges parse(std::string_view header, uint64_t contentLength);

  Outcome outcome() const { return outcome_; }
  const std::vector<Range>& ranges() const { return ranges_; }

 private:
  Outcome outcome_ = Outcome::Ignored;
  std::vector<Range> ranges_;
};

}  // namespace crvn
