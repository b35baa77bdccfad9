#include "platform/upnp/PLT_Service.h"

#include <charconv>

#include "platform/upnp/PLT_XmlHelper.h"

namespace crvn {

namespace {

std::optional<int64_t> readInteger(const std::string& text) {
  int64_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end || begin == end) return std::nullopt;
  return value;
}

}  // namespace

std::string PLT_Service::GetServiceType() const {
  std::lock_guard lock(m_Mutex);
  return m_ServiceType;
}

void PLT_Service::ForceVersion1() {
  std::lock_guard lock(m_Mutex);
  if (!m_ServiceType.empty()) m_ServiceType.back() = '1';
}

bool PLT_Service::IsDescriptionFetched() const {
  std::lock_guard lock(m_Mutex);
  return m_Fetched;
}

NPT_Result PLT_Service::SetSCPDXML(std::string_view xml) {
  pugi::xml_document document;
  if (!PLT_XmlHelper::Load(document, xml, PLT_Constants::kMaxServiceDescriptionBytes))
    return NPT_ERROR_INVALID_SYNTAX;
  pugi::xml_node scpd = document.document_element();
  if (PLT_XmlHelper::LocalName(scpd) != "scpd") return NPT_ERROR_INVALID_SYNTAX;
  std::vector<PLT_StateVariable> variables;
  pugi::xml_node table = PLT_XmlHelper::Child(scpd, "serviceStateTable");
  for (pugi::xml_node node = table.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element || PLT_XmlHelper::LocalName(node) != "stateVariable") continue;
    if (variables.size() >= PLT_Constants::kMaxStateVariables) break;
    PLT_StateVariable variable;
    variable.name = PLT_XmlHelper::ChildText(node, "name", PLT_Constants::kMaxFieldChars);
    if (variable.name.empty()) continue;
    variable.dataType = PLT_XmlHelper::ChildText(node, "dataType", PLT_Constants::kMaxFieldChars);
    if (pugi::xml_node range = PLT_XmlHelper::Child(node, "allowedValueRange")) {
      variable.rangeMinimum = readInteger(PLT_XmlHelper::ChildText(range, "minimum", 32));
      variable.rangeMaximum = readInteger(PLT_XmlHelper::ChildText(range, "maximum", 32));
    }
    variables.push_back(std::move(variable));
  }
  std::lock_guard lock(m_Mutex);
  m_StateVariables = std::move(variables);
  m_Fetched = true;
  return NPT_SUCCESS;
}

std::optional<PLT_StateVariable> PLT_Service::FindStateVariable(std::string_view name) const {
  std::lock_guard lock(m_Mutex);
  for (const PLT_StateVariable& variable : m_StateVariables)
    if (variable.name == name) return variable;
  return std::nullopt;
}

bool PLT_Service::TypeMatches(std::string_view type, std::string_view pattern) {
  if (pattern.ends_with(":*")) {
    const std::string_view stem = pattern.substr(0, pattern.size() - 1);  // keeps the ':'
    const size_t lastColon = type.rfind(':');
    return lastColon != std::string_view::npos && type.substr(0, lastColon + 1) == stem;
  }
  return type == pattern;
}

}  // namespace crvn
