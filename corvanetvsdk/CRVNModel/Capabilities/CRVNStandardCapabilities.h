#pragma once

#include <string_view>

namespace crvn {

// The capabilities documents compiled into the program (XML property lists).
class CRVNStandardCapabilities {
 public:
  // The built-in text: loaded when neither a cached copy nor the program's
  // resource "capabilities.plist" exists. It has no "version".
  static std::string_view standardCapabilities();
  // The embedded list: an older document of the same form that the core
  // applies when no applied copy "RendererCapabilities" is stored.
  static std::string_view embeddedCapabilities();

 private:
  CRVNStandardCapabilities() = delete;
};

}  // namespace crvn
