#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace crvn {

// Splits the bytes of the receiver channel's command channel into its
// newline-ended status lines. A line cut in two by the network is joined
// again; a line longer than kMaxLineLength is dropped whole, and the reader
// takes up again at the next line.
class RokuStatusLineReader {
 public:
  static constexpr size_t kMaxLineLength = 16 * 1024;

  // The lines completed by these bytes, in order, without their "\n".
  std::vector<std::string> append(std::string_view bytes);
  size_t droppedLines() const { return droppedLines_; }
  size_t bufferedBytes() const { return partial_.size(); }

 private:
  std::string partial_;
  bool discarding_ = false;
  size_t droppedLines_ = 0;
};

}  // namespace crvn
