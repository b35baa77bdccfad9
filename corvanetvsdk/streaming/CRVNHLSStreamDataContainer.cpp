#include "corvanetvsdk/streaming/CRVNHLSStreamDataContainer.h"

#include <boost/uuid/uuid_generators.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cctype>

namespace crvn {

CRVNHLSStreamDataContainer::CRVNHLSStreamDataContainer(Data theData, double duration, bool initial)
    : theData_(std::move(theData)),
      duration_(duration),
      key_(uuidString()),
      createDate_(currentClock()->now()),
      initial_(initial) {}

std::string CRVNHLSStreamDataContainer::uuidString() {
  thread_local boost::uuids::random_generator generator;
  std::string text = boost::uuids::to_string(generator());
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

}  // namespace crvn
