#pragma once

#include "platform/http/HTTPResponse.h"

namespace crvn {

// A response of bytes held in memory.
class HTTPDataResponse : public HTTPResponse {
 public:
  explicit HTTPDataResponse(Data data) : data_(std::move(data)) {}

  uint64_t contentLength() override { return data_.size(); }
  uint64_t offset() override { return offset_; }
  void setOffset(uint64_t offset) override { offset_ = std::min<uint64_t>(offset, data_.size()); }
  std::optional<Data> readDataOfLength(uint64_t length) override;
  bool isDone() override { return offset_ >= data_.size(); }

 private:
  Data data_;
  uint64_t offset_ = 0;
};

}  // namespace crvn
