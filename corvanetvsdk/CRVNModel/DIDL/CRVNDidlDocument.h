#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlObject.h"

namespace crvn {

// DIDL-Lite documents: the root element, XML escaping, and the reading of a
// document into objects. Reading never throws and refuses oversized input.
class CRVNDidlDocument {
 public:
  static constexpr const char* kClassName = "CRVNDidlDocument";
  static constexpr size_t kMaxDidlBytes = 1024 * 1024;
  static constexpr const char* kHeader =
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
      "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
  static constexpr const char* kFooter = "</DIDL-Lite>";

  // "<" "&lt;", ">" "&gt;", "&" "&amp;", "\"" "&quot;", "'" "&apos;"; the rest is copied.
  static std::string escape(std::string_view text);
  // "H:MM:SS.000", hours without leading zeros.
  static std::string formatDuration(uint32_t seconds);
  // "H:MM:SS[.fraction]" in whole seconds; none for another form.
  static std::optional<uint32_t> parseDuration(std::string_view text);
  // The objects of a document's root "DIDL-Lite" element, in order; none for
  // a text that is no such document.
  static std::optional<std::vector<CRVNDidlObject>> parse(std::string_view text);
  // The root element around the objects' elements.
  static std::string write(const std::vector<CRVNDidlObject>& objects);

 private:
  CRVNDidlDocument() = delete;
};

}  // namespace crvn
