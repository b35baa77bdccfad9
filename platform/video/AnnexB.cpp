#include "platform/video/AnnexB.h"

namespace crvn {

namespace {
// Offset of the next 00 00 01 at or after `from`, or the stream size.
size_t findStartCode(std::span<const uint8_t> s, size_t from) {
  for (size_t i = from; i + 2 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) return i;
  }
  return s.size();
}
}  // namespace

std::vector<std::span<const uint8_t>> annexBNalUnits(std::span<const uint8_t> stream) {
  std::vector<std::span<const uint8_t>> units;
  size_t start = findStartCode(stream, 0);
  while (start < stream.size()) {
    const size_t begin = start + 3;
    size_t next = findStartCode(stream, begin);
    size_t end = next;
    // A four-byte start code leaves its leading zero behind the previous unit.
    while (end > begin && stream[end - 1] == 0 && next < stream.size()) --end;
    if (end > begin) units.push_back(stream.subspan(begin, end - begin));
    start = next;
  }
  return units;
}

}  // namespace crvn
