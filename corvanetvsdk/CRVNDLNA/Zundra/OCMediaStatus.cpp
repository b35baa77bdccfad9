#include "corvanetvsdk/CRVNDLNA/Zundra/OCMediaStatus.h"

namespace crvn {

OCMediaStatus::OCMediaStatus(int64_t mediaSessionID, std::shared_ptr<const OCMediaInformation> mediaInformation)
    : mediaSessionID_(mediaSessionID), mediaInformation_(std::move(mediaInformation)) {}

}  // namespace crvn
