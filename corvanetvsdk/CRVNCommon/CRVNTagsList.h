#pragma once

#include <string>
#include <utility>
#include <vector>

namespace crvn {

// A list of tags given at creation.
class CRVNTagsList {
 public:
  explicit CRVNTagsList(std::vector<std::string> tags) : _tags(std::move(tags)) {}
  const std::vector<std::string>& getTags() const { return _tags; }

 private:
  std::vector<std::string> _tags;
};

}  // namespace crvn
