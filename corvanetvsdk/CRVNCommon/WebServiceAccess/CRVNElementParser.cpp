#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNElementParser.h"

#include <pugixml.hpp>

#include <cstdio>
#include <ctime>

namespace crvn {

// Walks a parsed document as a stream of element starts, texts and ends,
// handing each element to the parser the current one names for it.
class CRVNElementParserWalk {
 public:
  static bool element(const pugi::xml_node& node, CRVNElementParser& current, size_t depth) {
    if (depth > CRVNElementParser::kMaxDepth) return false;
    std::string name = node.name();
    if (const auto colon = name.find(':'); colon != std::string::npos) name.erase(0, colon + 1);
    CRVNElementParser::Attributes attributes;
    for (const auto& attribute : node.attributes()) {
      std::string key = attribute.name();
      if (key == "xmlns" || key.starts_with("xmlns:")) continue;
      if (const auto colon = key.find(':'); colon != std::string::npos) key.erase(0, colon + 1);
      attributes[key] = attribute.value();
    }
    CRVNElementParser* parser = current.parserForElementName(name, attributes);
    if (!parser) return false;
    parser->takeElement(name, attributes, parser == &current ? nullptr : &current);
    for (const auto& child : node.children()) {
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
        parser->mutableCharacters_ += child.value();
      } else if (child.type() == pugi::node_element && !element(child, *parser, depth + 1)) {
        return false;
      }
    }
    parser->didEndElement();
    if (parser->parent_) parser->parent_->didParseChildElement(*parser);
    return true;
  }
};

bool CRVNElementParser::parseXML(std::string_view xml) {
  pugi::xml_document document;
  // No DTD processing: entities other than the predefined ones stay unexpanded.
  const auto result =
      document.load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype);
  if (!result) return false;
  const pugi::xml_node root = document.document_element();
  if (!root) return false;
  return CRVNElementParserWalk::element(root, *this, 0);
}

CRVNElementParser* CRVNElementParser::parserForElementName(const std::string& /*name*/,
                                                           const Attributes& /*attributes*/) {
  if (!genericParser_) genericParser_ = std::make_unique<CRVNElementParser>();
  return genericParser_.get();
}

void CRVNElementParser::takeElement(const std::string& name, const Attributes& attributes,
                                    CRVNElementParser* parent) {
  elementName_ = name;
  attributes_ = attributes;
  parent_ = parent;
  mutableCharacters_.clear();
  immutableCharacters_.clear();
  newElement();
}

std::optional<std::chrono::system_clock::time_point> CRVNElementParser::dateFromString(
    std::string_view text) {
  std::tm fields{};
  int milliseconds = 0;
  char zone = 0;
  int consumed = 0;
  const std::string value(text);
  if (std::sscanf(value.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%n", &fields.tm_year, &fields.tm_mon,
                  &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &milliseconds, &zone,
                  &consumed) != 8 ||
      zone != 'Z' || static_cast<size_t>(consumed) != value.size()) {
    return std::nullopt;
  }
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  const time_t seconds = timegm(&fields);
  if (seconds == -1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(milliseconds);
}

std::optional<std::chrono::system_clock::time_point> CRVNElementParser::dateFromShortString(
    std::string_view text) {
  std::tm fields{};
  int consumed = 0;
  const std::string value(text);
  if (std::sscanf(value.c_str(), "%2d/%2d/%2d%n", &fields.tm_mon, &fields.tm_mday, &fields.tm_year,
                  &consumed) != 3 ||
      static_cast<size_t>(consumed) != value.size()) {
    return std::nullopt;
  }
  fields.tm_year += fields.tm_year < 70 ? 100 : 0;  // two-digit years as the short style writes them
  fields.tm_mon -= 1;
  const time_t seconds = timegm(&fields);
  if (seconds == -1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}

}  // namespace crvn
