#include "platform/upnp/PLT_XmlHelper.h"

namespace crvn {

std::string_view PLT_XmlHelper::LocalName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node PLT_XmlHelper::Child(const pugi::xml_node& parent, std::string_view localName) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && LocalName(child) == localName) return child;
  return {};
}

std::string PLT_XmlHelper::ChildText(const pugi::xml_node& parent, std::string_view localName,
                                     size_t maxChars) {
  std::string_view text = Child(parent, localName).text().get();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text.substr(0, maxChars));
}

bool PLT_XmlHelper::Load(pugi::xml_document& document, std::string_view xml, size_t maxBytes) {
  if (xml.empty() || xml.size() > maxBytes) return false;
  // parse_doctype is off: a DOCTYPE and its entity declarations are skipped,
  // and an undeclared entity reference stays as text.
  const unsigned options =
      pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute;
  return document.load_buffer(xml.data(), xml.size(), options, pugi::encoding_auto).status == pugi::status_ok;
}

std::string PLT_XmlHelper::Escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace crvn
