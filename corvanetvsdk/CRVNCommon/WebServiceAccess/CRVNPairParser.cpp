#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNPairParser.h"

namespace crvn {

void CRVNPairParser::didParseChildElement(CRVNElementParser& child) {
  if (child.elementName() == "one") pair_.one = child.characters();
  if (child.elementName() == "two") pair_.two = child.characters();
}

}  // namespace crvn
