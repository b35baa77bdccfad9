#include "corvanetvsdk/tvapps/ReceiverPlaybackState.h"

#include <array>
#include <utility>

namespace crvn {

std::optional<ReceiverPlaybackState> receiverPlaybackStateFromStatus(std::string_view status) {
  static constexpr std::array<std::pair<std::string_view, ReceiverPlaybackState>, 8> kStates{{
      {"none", ReceiverPlaybackState::none},
      {"ready", ReceiverPlaybackState::ready},
      {"playing", ReceiverPlaybackState::playing},
      {"buffering", ReceiverPlaybackState::buffering},
      {"paused", ReceiverPlaybackState::paused},
      {"finished", ReceiverPlaybackState::finished},
      {"stopped", ReceiverPlaybackState::stopped},
      {"error", ReceiverPlaybackState::error},
  }};
  for (const auto& [name, state] : kStates)
    if (name == status) return state;
  return std::nullopt;
}

}  // namespace crvn
