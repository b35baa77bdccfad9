#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace crvn {

// Checks run before a property list goes to libplist, whose parsers and
// destructor recurse once per nesting level (a hostile document could
// overflow the stack) and which aborts on some inputs it accepts.

// False when elements nest deeper than maxTagDepth (every element counts,
// the <plist> root and the leaves included).
bool xmlPropertyListWithinDepth(std::string_view xml, size_t maxTagDepth);

// False when containers nest deeper than maxDepth (at most 250), when the
// tree the parser would build has more than maxNodes nodes (a binary list may
// reference one container from many places, and the parser copies it each
// time), when a dictionary key is not a string free of NUL characters, or
// when the object table is malformed or has a cycle.
bool binaryPropertyListWithinLimits(std::span<const uint8_t> bytes, size_t maxDepth, uint32_t maxNodes);

}  // namespace crvn
