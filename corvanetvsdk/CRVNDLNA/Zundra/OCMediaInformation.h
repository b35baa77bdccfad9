#pragma once

#include <cstdint>
#include <string>

#include "platform/values/Value.h"

namespace crvn {

// What is loaded on a receiver: content id (the media URL), stream type,
// MIME type, the receiver's metadata object as parsed, and the duration.
class OCMediaInformation {
 public:
  // The custom data is accepted and dropped.
  OCMediaInformation(std::string contentID, int64_t streamType, std::string contentType, Value metadata,
                     double streamDuration, const Value& customData = {});

  const std::string& contentID() const { return contentID_; }
  void setContentID(std::string contentID) { contentID_ = std::move(contentID); }
  int64_t streamType() const { return streamType_; }
  const std::string& contentType() const { return contentType_; }
  const Value& metadata() const { return metadata_; }
  double streamDuration() const { return streamDuration_; }
  // Always null.
  Value customData() const { return Value(); }

 private:
  std::string contentID_;
  int64_t streamType_;
  std::string contentType_;
  Value metadata_;
  double streamDuration_;
};

}  // namespace crvn
