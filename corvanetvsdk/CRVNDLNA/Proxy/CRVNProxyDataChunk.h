#pragma once

#include <cstdint>
#include <string>

#include "platform/values/Value.h"

namespace crvn {

// One piece of what the proxy writes to a television: header bytes, or media
// bytes that count in the connection's byte counters.
class CRVNProxyDataChunk {
 public:
  enum class Type : int32_t { Header = 0, Body = 1 };

  CRVNProxyDataChunk(Data data, Type type) : data_(std::move(data)), type_(type) {}
  static CRVNProxyDataChunk headerChunkWithData(Data data) { return {std::move(data), Type::Header}; }
  static CRVNProxyDataChunk bodyChunkWithData(Data data) { return {std::move(data), Type::Body}; }

  const Data& data() const { return data_; }
  Data& data() { return data_; }
  Type type() const { return type_; }
  uint64_t length() const { return data_.size(); }
  // The connection's file position when the chunk was queued.
  uint64_t position() const { return position_; }
  void setPosition(uint64_t position) { position_ = position; }
  // "[chunk first-last]".
  std::string description() const;

 private:
  Data data_;
  Type type_;
  uint64_t position_ = 0;
};

}  // namespace crvn
