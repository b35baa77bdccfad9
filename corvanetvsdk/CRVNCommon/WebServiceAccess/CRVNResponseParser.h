#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNElementParser.h"

namespace crvn {

// What a web-method call needs of the parser of its answer.
class CRVNResponseParser {
 public:
  virtual ~CRVNResponseParser() = default;
  // False when the answer is not what the method returns.
  virtual bool parseResponseData(const std::string& data) = 0;
  virtual std::optional<std::vector<CRVNParsedObject>> parsedResponseObject() const = 0;
  virtual void setMethodName(const std::string& methodName) = 0;
};

}  // namespace crvn
