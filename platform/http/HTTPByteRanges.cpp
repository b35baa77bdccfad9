#include "platform/http/HTTPByteRanges.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace crvn {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

HTTPByteRanges HTTPByteRanges::parse(std::string_view header, uint64_t contentLength) {
  HTTPByteRanges result;
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return result;
  header.remove_prefix(kUnit.size());

  std::vector<Range> ranges;
  size_t specs = 0;
  while (true) {
    const size_t comma = header.find(',');
    const std::string_view spec = trim(header.substr(0, comma));
    if (!spec.empty()) {
      if (++specs > kMaxRanges) return result;
      const size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return result;
      const auto first = number(trim(spec.substr(0, dash)));
      const auto last = number(trim(spec.substr(dash + 1)));
      if (first) {
        if (last && *last < *first) return result;
        if (!last && dash + 1 != spec.size()) return result;
        if (*first < contentLength)
          ranges.push_back({*first, last ? std::min(*last, contentLength - 1) : contentLength - 1});
      } else {
        if (!last || dash != 0) return result;  // "-n": the last n bytes
        if (*last > 0 && contentLength > 0)
          ranges.push_back({contentLength - std::min(*last, contentLength), contentLength - 1});
      }
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  if (specs == 0) return result;
  // Overlapping or adjacent ranges become one, so a body is never sent more than once.
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
  std::vector<Range> merged;
  for (const Range& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().last + 1)
      merged.back().last = std::max(merged.back().last, range.last);
    else
      merged.push_back(range);
  }
  ranges = std::move(merged);
  result.outcome_ = ranges.empty() ? Outcome::Unsatisfiable : Outcome::Satisfiable;
  result.ranges_ = std::move(ranges);
  return result;
}

}  // namespace crvn
