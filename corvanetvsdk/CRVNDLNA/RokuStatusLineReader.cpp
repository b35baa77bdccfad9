#include "corvanetvsdk/CRVNDLNA/RokuStatusLineReader.h"

namespace crvn {

std::vector<std::string> RokuStatusLineReader::append(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!discarding_) {
      if (partial_.size() + piece.size() > kMaxLineLength) {
        partial_.clear();
        discarding_ = true;
        ++droppedLines_;
      } else {
        partial_.append(piece);
      }
    }
    if (end == std::string_view::npos) break;
    if (!discarding_) lines.push_back(std::move(partial_));
    partial_.clear();
    discarding_ = false;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace crvn
