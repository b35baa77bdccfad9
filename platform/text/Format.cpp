#include "platform/text/Format.h"

#include <cstdarg>
#include <cstdio>

namespace crvn {

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (size > 0) {
    out.resize(size_t(size));
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  }
  va_end(args);
  return out;
}

std::string clippedForLog(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + format("... (%zu more bytes)", text.size() - cut);
}

std::string repeatedForLog(std::string_view text) {
  return text.size() <= kMaxLoggedPeerTextBytes ? std::string(text)
                                                : clippedForLog(text, kMaxRepeatedPeerTextBytes);
}

std::string clippedLinesForLog(std::string_view text, size_t maxLineBytes, size_t maxBytes) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    const size_t newline = text.find('\n', start);
    const size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::string_view line = text.substr(start, end - start);
    const size_t breakBytes = line.ends_with("\r\n") ? 2 : line.ends_with('\n') ? 1 : 0;
    std::string clipped = clippedForLog(line.substr(0, line.size() - breakBytes), maxLineBytes);
    clipped += line.substr(line.size() - breakBytes);
    if (out.size() + clipped.size() > maxBytes)
      return out + format("... (%zu more bytes)", text.size() - start);
    out += clipped;
    start = end;
  }
  return out;
}

}  // namespace crvn
