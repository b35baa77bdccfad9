#pragma once

#include <array>
#include <optional>
#include <string>

namespace crvn {

class CRVNRendererDevice;
class CRVNRendererCapabilityTables;

// The fixed chain of rules that gives a renderer device its alias, first from
// its description fields and then from the pattern tables of the applied
// capabilities document (tried in document order). Stateless.
class CRVNRendererAliasRules {
 public:
  static constexpr const char* kClassName = "CRVNRendererAliasRules";

  // The makers' addresses that the rules compare as exact texts.
  static constexpr const char* kHisenseURL = "http://www.hisense.com";
  static constexpr const char* kTCLURL = "http://www.tcl.com";
  static constexpr const char* kACCESSURL = "http://www.access-company.com/";
  static constexpr const char* kAwoXURL = "http://www.awox.com";
  static constexpr const char* kLGURL = "http://www.lge.com";
  static constexpr const char* kSonyURL = "http://www.sony.net/";
  static constexpr const char* kMStarHost = "www.mstarsemi.com";

  // Aliases a family sets that the rules return untouched.
  static constexpr std::array<const char*, 1> validAliasses = {"ROKU"};
  // Aliases of the Fire TV registry's devices, which never become "ANDROIDTV".
  static constexpr std::array<const char*, 2> fireTVAliases = {"FireTV", "FireTVOON"};

  struct Derivation {
    // The answer of the chain.
    std::optional<std::string> alias;
    // Set when a description rule (steps 2 to 11) wrote an alias; the value to
    // store in the device. The pattern and fallback rules answer without one.
    std::optional<std::string> aliasToStore;
  };

  static Derivation derive(const CRVNRendererDevice& device, const CRVNRendererCapabilityTables& tables);
  // The model name the pattern tables are matched against.
  static std::optional<std::string> modelNameForRendererDevice(const CRVNRendererDevice& device);

 private:
  CRVNRendererAliasRules() = delete;
};

}  // namespace crvn
