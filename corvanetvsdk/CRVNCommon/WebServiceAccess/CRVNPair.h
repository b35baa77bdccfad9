#pragma once

#include <string>

namespace crvn {

// Two values of a web-service answer, also read as an identifier and a name.
struct CRVNPair {
  std::string one;
  std::string two;

  const std::string& ID() const { return one; }
  void setID(std::string value) { one = std::move(value); }
  const std::string& name() const { return two; }
  void setName(std::string value) { two = std::move(value); }
  std::string description() const { return "Pair (" + one + ", " + two + ")"; }
  bool operator==(const CRVNPair&) const = default;
};

}  // namespace crvn
