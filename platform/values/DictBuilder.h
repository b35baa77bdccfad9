#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/values/Value.h"

namespace crvn {

// Collects a parsed dictionary in document order in linear time. A repeated
// key keeps its first position and takes the last value, as JSON parsers do.
class DictBuilder {
 public:
  void add(std::string key, Value value);
  Dict finish() &&;

 private:
  std::vector<Dict::Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace crvn
