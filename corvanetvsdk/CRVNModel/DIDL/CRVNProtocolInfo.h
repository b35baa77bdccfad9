#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace crvn {

// A DLNA protocolInfo: "protocol:mask:contentType:extra".
class CRVNProtocolInfo {
 public:
  CRVNProtocolInfo() = default;
  CRVNProtocolInfo(std::string protocol, std::string mask, std::string contentType, std::string extra);

  // The four fields of a text; none unless it has exactly four.
  static std::optional<CRVNProtocolInfo> fromString(std::string_view text);
  // "http-get:*:<type>:<the table's fourth field>".
  static CRVNProtocolInfo fromMimeType(std::string_view mimeType, bool samsungContext = false);
  // The same for the MIME type of a file name.
  static CRVNProtocolInfo fromFilename(std::string_view filename, bool samsungContext = false);

  const std::string& protocol() const { return _protocol; }
  const std::string& mask() const { return _mask; }
  const std::string& contentType() const { return _contentType; }
  const std::string& extra() const { return _extra; }
  // The value of DLNA.ORG_PN in a valid fourth field, else "".
  std::string DLNA_PN() const;

  // The fields joined by ":"; a fourth field that is a valid list of DLNA
  // parameters is written with DLNA.ORG_PN, _OP, _PS, _CI, _FLAGS, _MAXSP
  // first, then the other pairs in their order.
  std::string toString() const;
  // A list of "NAME=value" pairs separated by ";", none of them empty.
  static bool isValidDLNAList(std::string_view extra);

 private:
  std::string _protocol, _mask, _contentType, _extra;
};

}  // namespace crvn
