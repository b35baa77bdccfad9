#pragma once

#include <cstdint>
#include <string_view>

namespace crvn {

// One action a renderer offers in its CurrentTransportActions.
enum class CRVNTransportAction : int32_t {
  Play = 1,
  Pause = 2,
  Stop = 4,
  Seek = 8,
  Previous = 16,
  Next = 32,
};

// The set of actions a renderer offers, one bit per action.
class CRVNTransportActions {
 public:
  constexpr CRVNTransportActions() = default;
  constexpr explicit CRVNTransportActions(int32_t bits) : _bits(bits) {}
  constexpr CRVNTransportActions(CRVNTransportAction action) : _bits(static_cast<int32_t>(action)) {}

  // The words of a comma-separated list, split at "," only and compared
  // exactly: "Play, Stop" offers Play alone. Unknown words add nothing.
  static CRVNTransportActions fromString(std::string_view text);

  constexpr int32_t rawValue() const { return _bits; }
  constexpr bool contains(CRVNTransportAction action) const {
    return (_bits & static_cast<int32_t>(action)) != 0;
  }
  constexpr CRVNTransportActions operator|(CRVNTransportActions other) const {
    return CRVNTransportActions(_bits | other._bits);
  }
  constexpr bool operator==(const CRVNTransportActions&) const = default;

 private:
  int32_t _bits = 0;
};

}  // namespace crvn
