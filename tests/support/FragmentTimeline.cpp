#include "tests/support/FragmentTimeline.h"

#include <cstring>
#include <functional>
#include <optional>

namespace crvn::test {

namespace {

uint64_t readBE(const uint8_t* at, size_t n) {
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) value = value << 8 | at[i];
  return value;
}

// Calls back with each box's type and body; false when a size runs past the end.
bool forEachBox(const uint8_t* data, size_t size,
                const std::function<void(const std::string&, const uint8_t*, size_t)>& visit) {
  size_t at = 0;
  while (at + 8 <= size) {
    uint64_t boxSize = readBE(data + at, 4);
    size_t header = 8;
    if (boxSize == 1) {
      if (at + 16 > size) return false;
      boxSize = readBE(data + at + 8, 8);
      header = 16;
    }
    if (boxSize < header || boxSize > size - at) return false;
    visit(std::string(reinterpret_cast<const char*>(data + at + 4), 4), data + at + header, boxSize - header);
    at += boxSize;
  }
  return at == size;
}

}  // namespace

uint64_t FragmentTimeline::Run::duration() const {
  uint64_t total = 0;
  for (const auto& sample : samples) total += sample.duration;
  return total;
}

const FragmentTimeline::Run* FragmentTimeline::Fragment::run(uint32_t trackID) const {
  for (const auto& run : runs)
    if (run.trackID == trackID) return &run;
  return nullptr;
}

uint32_t FragmentTimeline::trackWithHandler(const std::string& handler) const {
  for (const auto& [id, track] : tracks_)
    if (track.handler == handler) return id;
  return 0;
}

double FragmentTimeline::seconds(uint32_t trackID, uint64_t decodeTime) const {
  const auto found = tracks_.find(trackID);
  return found == tracks_.end() || !found->second.timescale ? 0.0
                                                            : double(decodeTime) / found->second.timescale;
}

bool FragmentTimeline::append(const Data& bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  size_t at = 0;
  while (pending_.size() - at >= 8) {
    uint64_t size = readBE(pending_.data() + at, 4);
    size_t header = 8;
    if (size == 1) {
      if (pending_.size() - at < 16) break;
      size = readBE(pending_.data() + at + 8, 8);
      header = 16;
    }
    if (size < header) return false;
    if (pending_.size() - at < size) break;
    const std::string type(reinterpret_cast<const char*>(pending_.data() + at + 4), 4);
    if (type == "moov") readMovie(pending_.data() + at + header, size - header);
    if (type == "moof") readMovieFragment(pending_.data() + at + header, size - header);
    at += size;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(at));
  return true;
}

void FragmentTimeline::readMovie(const uint8_t* body, size_t size) {
  std::function<void(const uint8_t*, size_t, uint32_t&)> walk = [&](const uint8_t* data, size_t n,
                                                                    uint32_t& id) {
    forEachBox(data, n, [&](const std::string& type, const uint8_t* box, size_t length) {
      if (type == "trak") {
        uint32_t inner = 0;
        walk(box, length, inner);
      } else if (type == "mdia" || type == "edts" || type == "mvex") {
        walk(box, length, id);
      } else if (type == "tkhd" && length >= 24) {
        id = uint32_t(readBE(box + (box[0] == 1 ? 20 : 12), 4));
        tracks_[id];
      } else if (type == "mdhd" && length >= 24) {
        tracks_[id].timescale = uint32_t(readBE(box + (box[0] == 1 ? 20 : 12), 4));
      } else if (type == "hdlr" && length >= 12) {
        tracks_[id].handler = std::string(reinterpret_cast<const char*>(box + 8), 4);
      } else if (type == "elst") {
        tracks_[id].hasEditList = true;
      } else if (type == "trex" && length >= 24) {
        auto& track = tracks_[uint32_t(readBE(box + 4, 4))];
        track.defaultDuration = uint32_t(readBE(box + 12, 4));
        track.defaultFlags = uint32_t(readBE(box + 20, 4));
      }
    });
  };
  uint32_t id = 0;
  walk(body, size, id);
}

void FragmentTimeline::readMovieFragment(const uint8_t* body, size_t size) {
  Fragment fragment;
  forEachBox(body, size, [&](const std::string& type, const uint8_t* box, size_t length) {
    if (type == "mfhd" && length >= 8) fragment.sequenceNumber = uint32_t(readBE(box + 4, 4));
    if (type != "traf") return;
    Run run;
    uint32_t defaultDuration = 0, defaultSize = 0, defaultFlags = 0;
    forEachBox(box, length, [&](const std::string& inner, const uint8_t* b, size_t n) {
      if (n < 8) return;
      const uint32_t flags = uint32_t(readBE(b + 1, 3));
      if (inner == "tfhd") {
        run.trackID = uint32_t(readBE(b + 4, 4));
        const auto found = tracks_.find(run.trackID);
        if (found != tracks_.end()) {
          defaultDuration = found->second.defaultDuration;
          defaultFlags = found->second.defaultFlags;
        }
        size_t at = 8;
        if (flags & 0x01) at += 8;
        if (flags & 0x02) at += 4;
        if ((flags & 0x08) && n >= at + 4) defaultDuration = uint32_t(readBE(b + at, 4)), at += 4;
        if ((flags & 0x10) && n >= at + 4) defaultSize = uint32_t(readBE(b + at, 4)), at += 4;
        if ((flags & 0x20) && n >= at + 4) defaultFlags = uint32_t(readBE(b + at, 4));
      } else if (inner == "tfdt") {
        run.decodeTime = b[0] == 1 && n >= 12 ? readBE(b + 4, 8) : readBE(b + 4, 4);
      } else if (inner == "trun") {
        const uint64_t count = readBE(b + 4, 4);
        size_t at = 8 + ((flags & 0x01) ? 4 : 0);
        std::optional<uint32_t> firstFlags;
        if ((flags & 0x04) && n >= at + 4) firstFlags = uint32_t(readBE(b + at, 4)), at += 4;
        for (uint64_t i = 0; i < count; ++i) {
          Sample sample{defaultDuration, defaultSize, i == 0 && firstFlags ? *firstFlags : defaultFlags};
          for (uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u}) {
            if (!(flags & bit)) continue;
            if (n < at + 4) return;
            const uint32_t value = uint32_t(readBE(b + at, 4));
            at += 4;
            if (bit == 0x100) sample.duration = value;
            if (bit == 0x200) sample.size = value;
            if (bit == 0x400) sample.flags = value;
          }
          run.samples.push_back(sample);
        }
      }
    });
    fragment.runs.push_back(std::move(run));
  });
  fragments_.push_back(std::move(fragment));
}

}  // namespace crvn::test
