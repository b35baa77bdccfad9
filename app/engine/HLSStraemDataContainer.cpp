#include "app/engine/HLSStraemDataContainer.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace crvn {

HLSStraemDataContainer::HLSStraemDataContainer(Data data, double duration, bool initial)
    : _initial(initial),
      _duration(duration),
      _theData(std::move(data)),
      _key(uuidString()),
      _createDate{std::chrono::system_clock::now()} {}

std::string HLSStraemDataContainer::uuidString() {
  // A generator per thread: boost's random generator is not thread-safe.
  thread_local boost::uuids::random_generator generator;
  std::string text = boost::uuids::to_string(generator());
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

}  // namespace crvn
