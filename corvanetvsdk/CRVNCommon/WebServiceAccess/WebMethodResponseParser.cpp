#include "corvanetvsdk/CRVNCommon/WebServiceAccess/WebMethodResponseParser.h"

namespace crvn {

bool WebMethodResponseParser::parseResponseData(const std::string& data) {
  returnValuesList_.clear();
  returnParsers_.clear();
  parsed_ = parseXML(data);
  return parsed_;
}

std::optional<std::vector<CRVNParsedObject>> WebMethodResponseParser::parsedResponseObject() const {
  if (!parsed_) return std::nullopt;
  return returnValuesList_;
}

void WebMethodResponseParser::setMethodName(const std::string& methodName) {
  const auto slash = methodName.rfind('/');
  responseElementName_ =
      (slash == std::string::npos ? methodName : methodName.substr(slash + 1)) + "Response";
}

CRVNElementParser* WebMethodResponseParser::parserForElementName(const std::string& name,
                                                                 const Attributes& attributes) {
  if (name == responseElementName_) return this;
  if (name != "return") return nullptr;
  const auto type = attributes.find("type");
  return parserForReturnType(type == attributes.end() ? std::string() : type->second);
}

CRVNElementParser* WebMethodResponseParser::parserForReturnType(const std::string& /*type*/) {
  returnParsers_.push_back(std::make_unique<CRVNElementParser>());
  return returnParsers_.back().get();
}

void WebMethodResponseParser::didParseChildElement(CRVNElementParser& child) {
  auto value = child.parsedObject();
  if (!value) return;
  if (const auto* text = std::get_if<std::string>(&*value); text && text->empty()) return;
  returnValuesList_.push_back(std::move(*value));
}

}  // namespace crvn
