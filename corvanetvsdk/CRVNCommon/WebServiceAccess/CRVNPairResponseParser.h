#pragma once

#include <string>

#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNPairParser.h"
#include "corvanetvsdk/CRVNCommon/WebServiceAccess/WebMethodResponseParser.h"

namespace crvn {

// An answer made of pairs: "return" elements of type "corvane.model.Pair" only.
class CRVNPairResponseParser : public WebMethodResponseParser {
 public:
  static constexpr const char* kPairType = "corvane.model.Pair";

 protected:
  CRVNElementParser* parserForReturnType(const std::string& type) override {
    return type == kPairType ? &pairParser_ : nullptr;
  }

 private:
  CRVNPairParser pairParser_;
};

}  // namespace crvn
