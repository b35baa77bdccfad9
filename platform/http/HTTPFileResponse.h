#pragma once

#include <filesystem>
#include <memory>

#include "platform/http/HTTPResponse.h"

namespace crvn {

// A response that reads a regular file from disk as it is pulled. The length
// is the file's size when it was opened.
class HTTPFileResponse : public HTTPResponse {
 public:
  // Null when the path is not a regular file that can be opened for reading.
  static std::shared_ptr<HTTPFileResponse> open(const std::filesystem::path& path);
  ~HTTPFileResponse() override;
  HTTPFileResponse(const HTTPFileResponse&) = delete;
  HTTPFileResponse& operator=(const HTTPFileResponse&) = delete;

  uint64_t contentLength() override { return length_; }
  uint64_t offset() override { return offset_; }
  void setOffset(uint64_t offset) override { offset_ = std::min(offset, length_); }
  std::optional<Data> readDataOfLength(uint64_t length) override;
  bool isDone() override { return offset_ >= length_; }

 private:
  HTTPFileResponse(int fd, uint64_t length) : fd_(fd), length_(length) {}
  int fd_;
  uint64_t length_;
  uint64_t offset_ = 0;
};

}  // namespace crvn
