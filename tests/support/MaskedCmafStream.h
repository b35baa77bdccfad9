#pragma once

// What a receiver application makes of the start of a masked
// "/spiegel?chunked=true" body: header-only, for the tests that link the
// streaming library.
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/streaming/CMAFFragmentFrame.h"

namespace crvn::test {

// The fragments of the whole frames of a masked body cut anywhere, one after
// the other; `frames` gets their number. Empty when a frame does not parse.
inline Data fragmentsOfMaskedStream(const std::string& masked, size_t& frames) {
  Data bytes(masked.size());
  for (size_t i = 0; i < masked.size(); ++i) bytes[i] = uint8_t(masked[i]) ^ CRVNSettings::CMAFFrameMask;
  Data fragments;
  frames = 0;
  size_t offset = 0;
  while (bytes.size() - offset >= CMAFFragmentFrame::kHeaderLength) {
    const uint8_t* head = bytes.data() + offset;
    const size_t length = size_t(head[4]) | size_t(head[5]) << 8 | size_t(head[6]) << 16 | size_t(head[7]) << 24;
    if (bytes.size() - offset - CMAFFragmentFrame::kHeaderLength < length) break;  // cut by the fetch
    size_t consumed = 0;
    auto frame = CMAFFragmentFrame::parse(head, bytes.size() - offset, consumed);
    if (!frame || consumed == 0) return {};
    fragments.insert(fragments.end(), frame->fragment.begin(), frame->fragment.end());
    offset += consumed;
    ++frames;
  }
  return fragments;
}

}  // namespace crvn::test
