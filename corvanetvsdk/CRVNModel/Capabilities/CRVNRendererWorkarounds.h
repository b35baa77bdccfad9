#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace crvn {

// The named workarounds switched on for one renderer. Immutable; safe on any thread.
class CRVNRendererWorkarounds {
 public:
  static constexpr const char* kClassName = "CRVNRendererWorkarounds";

  explicit CRVNRendererWorkarounds(std::vector<std::string> workarounds)
      : _workarounds(std::move(workarounds)) {}

  // The list holds an equal text.
  bool isWorkaroundEnabled(std::string_view name) const;
  const std::vector<std::string>& workarounds() const { return _workarounds; }

 private:
  std::vector<std::string> _workarounds;
};

}  // namespace crvn
