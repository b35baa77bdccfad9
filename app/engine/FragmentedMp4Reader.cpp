#include "app/engine/FragmentedMp4Reader.h"

#include <algorithm>
#include <optional>

namespace crvn {

namespace {
uint64_t readBE(std::span<const uint8_t> b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | b[at + i];
  return v;
}

bool isType(std::span<const uint8_t> b, size_t at, const char* type) {
  return std::equal(type, type + 4, b.begin() + static_cast<ptrdiff_t>(at));
}

// Calls f(type offset, body) for each child box of `body`; false when the
// boxes do not fit.
template <class F>
bool forEachBox(std::span<const uint8_t> body, F f) {
  size_t at = 0;
  while (at + 8 <= body.size()) {
    const uint64_t size = readBE(body, at, 4);
    if (size < 8 || size > body.size() - at) return false;
    f(at + 4, body.subspan(at + 8, size - 8));
    at += size;
  }
  return at == body.size();
}
}  // namespace

void FragmentedMp4Reader::append(std::span<const uint8_t> bytes) {
  while (!bytes.empty() && !malformed) {
    if (boxRemaining == 0 && !collectingMovieFragment) {
      // Header: 8 bytes, 16 with a 64-bit size.
      const size_t want = boxHeader.size() >= 8 && readBE(boxHeader, 0, 4) == 1 ? 16 : 8;
      const size_t take = std::min(want - boxHeader.size(), bytes.size());
      boxHeader.insert(boxHeader.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
      bytes = bytes.subspan(take);
      if (boxHeader.size() < want) continue;
      if (want == 8 && readBE(boxHeader, 0, 4) == 1) continue;  // read the 64-bit size next
      const uint64_t size = want == 16 ? readBE(boxHeader, 8, 8) : readBE(boxHeader, 0, 4);
      if (size < want) {
        malformed = true;
        return;
      }
      boxRemaining = size - want;
      collectingMovieFragment = isType(boxHeader, 4, "moof");
      if (collectingMovieFragment && boxRemaining > kMaxMovieFragmentSize) {
        malformed = true;
        return;
      }
      movieFragment.clear();
      boxHeader.clear();
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(boxRemaining, bytes.size()));
    if (collectingMovieFragment)
      movieFragment.insert(movieFragment.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    boxRemaining -= take;
    if (boxRemaining == 0 && collectingMovieFragment) {
      collectingMovieFragment = false;
      parseMovieFragment(movieFragment);
    }
  }
}

void FragmentedMp4Reader::parseMovieFragment(std::span<const uint8_t> body) {
  ++_fragmentCount;
  const bool fits = forEachBox(body, [&](size_t typeAt, std::span<const uint8_t> child) {
    if (isType(body, typeAt, "mfhd") && child.size() >= 8) _sequenceNumber = static_cast<int64_t>(readBE(child, 4, 4));
    if (isType(body, typeAt, "traf")) parseTrackFragment(child);
  });
  if (!fits) malformed = true;
}

void FragmentedMp4Reader::parseTrackFragment(std::span<const uint8_t> traf) {
  bool ours = false;
  uint64_t defaultDuration = 0, decodeTime = 0, total = 0, samples = 0;
  bool haveDecodeTime = false;
  std::optional<uint32_t> defaultFlags, firstFlags;
  forEachBox(traf, [&](size_t typeAt, std::span<const uint8_t> box) {
    if (box.size() < 4) return;
    const uint32_t version = box[0];
    const uint32_t flags = static_cast<uint32_t>(readBE(box, 1, 3));
    if (isType(traf, typeAt, "tfhd") && box.size() >= 8) {
      ours = readBE(box, 4, 4) == trackID;
      size_t at = 8;
      if (flags & 0x01) at += 8;  // base data offset
      if (flags & 0x02) at += 4;  // sample description index
      if ((flags & 0x08) && box.size() >= at + 4) defaultDuration = readBE(box, at, 4);
      if (flags & 0x08) at += 4;
      if (flags & 0x10) at += 4;  // default sample size
      if ((flags & 0x20) && box.size() >= at + 4) defaultFlags = static_cast<uint32_t>(readBE(box, at, 4));
    } else if (isType(traf, typeAt, "tfdt")) {
      const size_t n = version == 1 ? 8 : 4;
      if (box.size() >= 4 + n) {
        decodeTime = readBE(box, 4, n);
        haveDecodeTime = true;
      }
    } else if (isType(traf, typeAt, "trun") && box.size() >= 8) {
      const uint64_t count = readBE(box, 4, 4);
      samples += count;
      size_t at = 8;
      if (flags & 0x001) at += 4;  // data offset
      if ((flags & 0x004) && box.size() >= at + 4 && !firstFlags && samples == count)
        firstFlags = static_cast<uint32_t>(readBE(box, at, 4));
      if (flags & 0x004) at += 4;  // first sample flags
      size_t per = 0;
      for (uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u}) per += (flags & bit) ? 4 : 0;
      if ((flags & 0x400) && !firstFlags && samples == count && count > 0) {
        const size_t flagsAt = at + ((flags & 0x100) ? 4 : 0) + ((flags & 0x200) ? 4 : 0);
        if (box.size() >= flagsAt + 4) firstFlags = static_cast<uint32_t>(readBE(box, flagsAt, 4));
      }
      for (uint64_t i = 0; i < count; ++i) {
        if (!(flags & 0x100)) {
          total += defaultDuration;
          continue;
        }
        if (box.size() < at + per * (i + 1)) break;
        total += readBE(box, at + per * i, 4);
      }
    }
  });
  if (!ours) return;
  if (samples > 0) {
    const auto first = firstFlags ? firstFlags : defaultFlags;
    _trackFragmentStartsWithSyncSample = !first || !(*first & 0x10000);  // sample_is_non_sync_sample
  }
  if (haveDecodeTime) _trackFragmentStart = static_cast<int64_t>(decodeTime);
  _trackDuration = _trackFragmentStart + static_cast<int64_t>(total);
  _trackSampleCount += static_cast<int64_t>(samples);
}

}  // namespace crvn
