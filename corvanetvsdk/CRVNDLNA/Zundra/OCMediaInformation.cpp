#include "corvanetvsdk/CRVNDLNA/Zundra/OCMediaInformation.h"

namespace crvn {

OCMediaInformation::OCMediaInformation(std::string contentID, int64_t streamType, std::string contentType,
                                       Value metadata, double streamDuration, const Value&)
    : contentID_(std::move(contentID)),
      streamType_(streamType),
      contentType_(std::move(contentType)),
      metadata_(std::move(metadata)),
      streamDuration_(streamDuration) {}

}  // namespace crvn
