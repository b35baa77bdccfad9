#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNPair.h"

namespace crvn {

// What an element of a web-service answer parses to: its text, or a pair.
using CRVNParsedObject = std::variant<std::string, CRVNPair>;

// One node of a tree of parsers that reads an XML answer element by element.
// Each element is given to the parser that the current one names for it; that
// parser gathers the element's text and hears of its parsed children. The
// base parser answers every child with one reused generic parser, and its
// parsed object is its text.
class CRVNElementParser {
 public:
  using Attributes = std::map<std::string, std::string>;
  static constexpr size_t kMaxDepth = 64;

  virtual ~CRVNElementParser() = default;

  // Parses the document from its root element down. False when a parser
  // refused an element (the parse is aborted) or the XML is not well formed.
  bool parseXML(std::string_view xml);

  // The parser for an element met inside this parser's element: this parser
  // itself, another one, or none to abort.
  virtual CRVNElementParser* parserForElementName(const std::string& name, const Attributes& attributes);
  virtual void newElement() {}
  virtual void didEndElement() { immutableCharacters_ = mutableCharacters_; }
  virtual void didParseChildElement(CRVNElementParser& /*child*/) {}
  virtual std::optional<CRVNParsedObject> parsedObject() const {
    return CRVNParsedObject(immutableCharacters_);
  }

  const std::string& elementName() const { return elementName_; }
  const Attributes& attributes() const { return attributes_; }
  CRVNElementParser* parent() const { return parent_; }
  const std::string& characters() const { return immutableCharacters_; }

  static bool boolFromString(std::string_view text) { return text == "true"; }
  // "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" in UTC.
  static std::optional<std::chrono::system_clock::time_point> dateFromString(std::string_view text);
  // The short date style ("M/d/yy") in UTC.
  static std::optional<std::chrono::system_clock::time_point> dateFromShortString(std::string_view text);

 private:
  friend class CRVNElementParserWalk;
  void takeElement(const std::string& name, const Attributes& attributes, CRVNElementParser* parent);

  std::string elementName_;
  Attributes attributes_;
  CRVNElementParser* parent_ = nullptr;
  std::unique_ptr<CRVNElementParser> genericParser_;
  std::string mutableCharacters_;
  std::string immutableCharacters_;
};

}  // namespace crvn
