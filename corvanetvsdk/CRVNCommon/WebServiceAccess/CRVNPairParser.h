#pragma once

#include <optional>
#include <string>

#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNElementParser.h"

namespace crvn {

// Reads one pair: the texts of its "one" and "two" children.
class CRVNPairParser : public CRVNElementParser {
 public:
  void newElement() override { pair_ = CRVNPair{}; }
  void didParseChildElement(CRVNElementParser& child) override;
  std::optional<CRVNParsedObject> parsedObject() const override { return CRVNParsedObject(pair_); }

 private:
  CRVNPair pair_;
};

}  // namespace crvn
