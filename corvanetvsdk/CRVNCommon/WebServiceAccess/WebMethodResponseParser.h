#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNElementParser.h"
#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNResponseParser.h"

namespace crvn {

// Reads "<method>Response" with its "return" elements into a list of values;
// any other element aborts the parse.
class WebMethodResponseParser : public CRVNElementParser, public CRVNResponseParser {
 public:
  bool parseResponseData(const std::string& data) override;
  std::optional<std::vector<CRVNParsedObject>> parsedResponseObject() const override;
  // The expected element: the method path's last component and "Response".
  void setMethodName(const std::string& methodName) override;

  CRVNElementParser* parserForElementName(const std::string& name, const Attributes& attributes) override;
  void newElement() override { returnValuesList_.clear(); }
  void didParseChildElement(CRVNElementParser& child) override;

 protected:
  // The parser of a "return" element of that type; none aborts the parse.
  virtual CRVNElementParser* parserForReturnType(const std::string& type);

 private:
  std::vector<CRVNParsedObject> returnValuesList_;
  std::string responseElementName_;
  std::vector<std::unique_ptr<CRVNElementParser>> returnParsers_;
  bool parsed_ = false;
};

}  // namespace crvn
