#include "platform/values/PropertyListLimits.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace crvn {

namespace {

size_t skipPast(std::string_view text, size_t from, std::string_view terminator) {
  size_t at = text.find(terminator, from);
  return at == std::string_view::npos ? at : at + terminator.size();
}

uint64_t readBigEndian(const uint8_t* p, size_t length) {
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) value = (value << 8) | p[i];
  return value;
}

// The object table of a binary property list ("bplist00": objects, a table of
// their offsets, and a 32-byte trailer naming the sizes and the top object).
class BinaryObjects {
 public:
  // The references a container holds (a dictionary's keys, then its values).
  struct Refs {
    uint64_t position = 0;
    uint64_t count = 0;
    uint64_t keys = 0;  // how many of the first references name dictionary keys
    bool container = false;
  };

  explicit BinaryObjects(std::span<const uint8_t> bytes) : bytes_(bytes) {
    constexpr size_t kHeader = 8, kTrailer = 32;
    if (bytes.size() < kHeader + kTrailer) return;
    const uint8_t* trailer = bytes.data() + bytes.size() - kTrailer;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    count_ = readBigEndian(trailer + 8, 8);
    top_ = readBigEndian(trailer + 16, 8);
    tableOffset_ = readBigEndian(trailer + 24, 8);
    const uint64_t tableEnd = bytes.size() - kTrailer;
    valid_ = offsetSize_ >= 1 && offsetSize_ <= 8 && refSize_ >= 1 && refSize_ <= 8 && count_ > 0 &&
             top_ < count_ && tableOffset_ >= kHeader && tableOffset_ <= tableEnd &&
             count_ <= (tableEnd - tableOffset_) / offsetSize_;
  }

  bool valid() const { return valid_; }
  uint64_t count() const { return count_; }
  uint64_t top() const { return top_; }

  std::optional<Refs> refsOf(uint64_t index) const {
    const auto object = objectAt(index);
    if (!object) return std::nullopt;
    constexpr uint8_t kArray = 0xA, kSet = 0xC, kDict = 0xD;
    if (object->kind != kArray && object->kind != kSet && object->kind != kDict) return Refs{};
    uint64_t count = object->count;
    if (object->kind == kDict) {
      if (count > UINT64_MAX / 2) return std::nullopt;
      count *= 2;
    }
    if (count > (tableOffset_ - object->position) / refSize_) return std::nullopt;
    return Refs{object->position, count, object->kind == kDict ? count / 2 : 0, true};
  }

  // libplist aborts on a dictionary key that holds a NUL character, so only
  // strings without one pass.
  bool isUsableKey(uint64_t index) const {
    const auto object = objectAt(index);
    constexpr uint8_t kAscii = 0x5, kUtf16 = 0x6;
    if (!object || (object->kind != kAscii && object->kind != kUtf16)) return false;
    const size_t unit = object->kind == kUtf16 ? 2 : 1;
    if (object->count > (tableOffset_ - object->position) / unit) return false;
    for (uint64_t i = 0; i < object->count; ++i) {
      const uint8_t* at = bytes_.data() + object->position + i * unit;
      if (readBigEndian(at, unit) == 0) return false;
    }
    return true;
  }

  uint64_t refAt(const Refs& refs, uint64_t i) const {
    return readBigEndian(bytes_.data() + refs.position + i * refSize_, refSize_);
  }

 private:
  // An object's kind (the marker's high nibble), its count for data, strings
  // and containers (the low nibble, or an integer object after the marker
  // when that is 0xF) and where its contents start.
  struct Object {
    uint8_t kind;
    uint64_t count;
    uint64_t position;
  };

  std::optional<Object> objectAt(uint64_t index) const {
    const uint64_t offset = readBigEndian(bytes_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
    if (offset < 8 || offset >= tableOffset_) return std::nullopt;
    const uint8_t marker = bytes_[offset];
    Object object{uint8_t(marker >> 4), uint64_t(marker & 0xF), offset + 1};
    const bool counted = (object.kind >= 0x4 && object.kind <= 0x6) || object.kind >= 0xA;
    if (counted && object.count == 0xF) {
      if (object.position >= tableOffset_) return std::nullopt;
      const uint8_t intMarker = bytes_[object.position];
      if ((intMarker >> 4) != 1 || (intMarker & 0xF) > 3) return std::nullopt;
      const size_t length = size_t(1) << (intMarker & 0xF);
      if (length > tableOffset_ - object.position - 1) return std::nullopt;
      object.count = readBigEndian(bytes_.data() + object.position + 1, length);
      object.position += 1 + length;
    }
    return object;
  }

  std::span<const uint8_t> bytes_;
  size_t offsetSize_ = 0;
  size_t refSize_ = 0;
  uint64_t count_ = 0;
  uint64_t top_ = 0;
  uint64_t tableOffset_ = 0;
  bool valid_ = false;
};

}  // namespace

bool xmlPropertyListWithinDepth(std::string_view xml, size_t maxTagDepth) {
  size_t depth = 0;
  size_t pos = 0;
  while ((pos = xml.find('<', pos)) != std::string_view::npos) {
    const std::string_view rest = xml.substr(pos);
    if (rest.starts_with("<!--")) {
      pos = skipPast(xml, pos, "-->");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      pos = skipPast(xml, pos, "]]>");
      continue;
    }
    const size_t end = xml.find('>', pos);
    if (end == std::string_view::npos) break;  // unterminated: the parser refuses it
    if (rest[1] == '/') {
      if (depth > 0) --depth;
    } else if (rest[1] != '?' && rest[1] != '!' && xml[end - 1] != '/') {
      if (++depth > maxTagDepth) return false;
    }
    pos = end + 1;
  }
  return true;
}

bool binaryPropertyListWithinLimits(std::span<const uint8_t> bytes, size_t maxDepth, uint32_t maxNodes) {
  const BinaryObjects objects(bytes);
  if (!objects.valid()) return false;
  maxDepth = std::min<size_t>(maxDepth, 250);

  // Per object: unseen, open (on the walk's path), or done with its height + 1.
  constexpr uint8_t kUnseen = 0, kOpen = 255;
  std::vector<uint8_t> state(objects.count(), kUnseen);
  std::vector<uint32_t> nodes(objects.count(), 0);  // tree size below a done object, saturated

  struct Frame {
    uint64_t index;
    BinaryObjects::Refs refs;
    uint64_t next = 0;
    size_t height = 1;
    uint64_t nodes = 1;
  };
  std::vector<Frame> path;

  // Folds a finished child into the container on top of the path.
  auto account = [&](size_t childHeight, uint64_t childNodes) {
    Frame& parent = path.back();
    parent.height = std::max(parent.height, childHeight + 1);
    parent.nodes = std::min<uint64_t>(parent.nodes + childNodes, uint64_t(maxNodes) + 1);
    return path.size() - 1 + parent.height <= maxDepth && parent.nodes <= maxNodes;
  };
  // Starts a walk below a container, or accounts for a leaf or a measured object.
  auto visit = [&](uint64_t index) {
    if (state[index] == kOpen) return false;  // a cycle
    if (state[index] == kUnseen) {
      const auto refs = objects.refsOf(index);
      if (!refs) return false;
      if (refs->container) {
        if (path.size() >= maxDepth) return false;
        state[index] = kOpen;
        path.push_back(Frame{index, *refs});
        return true;
      }
      state[index] = 1;
      nodes[index] = 1;
    }
    return path.empty() || account(state[index] - 1, nodes[index]);
  };

  if (!visit(objects.top())) return false;
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next == frame.refs.count) {
      const Frame done = frame;
      path.pop_back();
      state[done.index] = uint8_t(done.height + 1);
      nodes[done.index] = uint32_t(done.nodes);
      if (!path.empty() && !account(done.height, done.nodes)) return false;
      continue;
    }
    const bool isKey = frame.next < frame.refs.keys;
    const uint64_t child = objects.refAt(frame.refs, frame.next++);
    if (child >= objects.count() || (isKey && !objects.isUsableKey(child)) || !visit(child)) return false;
  }
  return true;
}

}  // namespace crvn
