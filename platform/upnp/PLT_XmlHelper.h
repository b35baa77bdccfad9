#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace crvn {

// Element look-ups that ignore the XML namespace prefix, as UPnP documents
// put elements in varying namespaces.
class PLT_XmlHelper {
 public:
  // The local part of an element name ("dlna:X" -> "X").
  static std::string_view LocalName(const pugi::xml_node& node);
  static pugi::xml_node Child(const pugi::xml_node& parent, std::string_view localName);
  // The trimmed text of the child, cut to at most `maxChars` bytes.
  static std::string ChildText(const pugi::xml_node& parent, std::string_view localName, size_t maxChars);
  // Parses a document without DTD processing: only the predefined entities
  // and character references are expanded. False for an oversized or
  // malformed document.
  static bool Load(pugi::xml_document& document, std::string_view xml, size_t maxBytes);
  // Escapes &, <, >, " and ' for element text.
  static std::string Escape(std::string_view text);
};

}  // namespace crvn
