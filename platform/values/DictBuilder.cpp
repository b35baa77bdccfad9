#include "platform/values/DictBuilder.h"

namespace crvn {

void DictBuilder::add(std::string key, Value value) {
  auto [it, inserted] = index_.try_emplace(key, entries_.size());
  if (!inserted) {
    entries_[it->second].second = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

Dict DictBuilder::finish() && {
  Dict dict;
  for (auto& [key, value] : entries_) dict.append(std::move(key), std::move(value));
  return dict;
}

}  // namespace crvn
