#include "corvanetvsdk/CRVNModel/CRVNTransportActions.h"

#include <utility>

namespace crvn {
namespace {

constexpr std::pair<std::string_view, CRVNTransportAction> kActionWords[] = {
    {"Play", CRVNTransportAction::Play}, {"Pause", CRVNTransportAction::Pause},
    {"Stop", CRVNTransportAction::Stop}, {"Seek", CRVNTransportAction::Seek},
    {"Previous", CRVNTransportAction::Previous}, {"Next", CRVNTransportAction::Next},
};

}  // namespace

CRVNTransportActions CRVNTransportActions::fromString(std::string_view text) {
  CRVNTransportActions actions;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view word = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    for (const auto& [name, action] : kActionWords) {
      if (word == name) actions = actions | action;
    }
    if (comma == std::string_view::npos) return actions;
    start = comma + 1;
  }
}

}  // namespace crvn
