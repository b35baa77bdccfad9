#include "platform/upnp/PLT_Action.h"

#include <charconv>

#include "platform/upnp/PLT_XmlHelper.h"

namespace crvn {

NPT_Result PLT_Action::SetArgumentValue(std::string name, std::string value) {
  std::lock_guard lock(m_Mutex);
  for (auto& [key, existing] : m_Arguments) {
    if (key == name) {
      existing = std::move(value);
      return NPT_SUCCESS;
    }
  }
  if (m_Arguments.size() >= PLT_Constants::kMaxActionArguments) return NPT_FAILURE;
  m_Arguments.emplace_back(std::move(name), std::move(value));
  return NPT_SUCCESS;
}

NPT_Result PLT_Action::GetArgumentValue(std::string_view name, std::string& value) const {
  std::lock_guard lock(m_Mutex);
  for (const auto& [key, existing] : m_Arguments) {
    if (key == name) {
      value = existing;
      return NPT_SUCCESS;
    }
  }
  return NPT_ERROR_NO_SUCH_ITEM;
}

std::vector<std::pair<std::string, std::string>> PLT_Action::GetArguments() const {
  std::lock_guard lock(m_Mutex);
  return m_Arguments;
}

int PLT_Action::GetErrorCode() const {
  std::lock_guard lock(m_Mutex);
  return m_ErrorCode;
}

std::string PLT_Action::GetErrorDescription() const {
  std::lock_guard lock(m_Mutex);
  return m_ErrorDescription;
}

std::string PLT_Action::SoapActionHeader() const {
  return "\"" + (m_Service ? m_Service->GetServiceType() : std::string()) + "#" + m_Name + "\"";
}

std::string PLT_Action::SoapRequestBody() const {
  const std::string type = m_Service ? m_Service->GetServiceType() : std::string();
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:";
  body += m_Name + " xmlns:u=\"" + PLT_XmlHelper::Escape(type) + "\">";
  for (const auto& [name, value] : GetArguments())
    body += "<" + name + ">" + PLT_XmlHelper::Escape(value) + "</" + name + ">";
  body += "</u:" + m_Name + "></s:Body></s:Envelope>\r\n";
  return body;
}

NPT_Result PLT_Action::SetSoapAnswer(int httpStatus, std::string_view body) {
  pugi::xml_document document;
  if (!PLT_XmlHelper::Load(document, body, PLT_Constants::kMaxSoapAnswerBytes))
    return NPT_ERROR_INVALID_SYNTAX;
  pugi::xml_node envelope = document.document_element();
  if (PLT_XmlHelper::LocalName(envelope) != "Envelope") return NPT_ERROR_INVALID_SYNTAX;
  pugi::xml_node soapBody = PLT_XmlHelper::Child(envelope, "Body");
  if (!soapBody) return NPT_ERROR_INVALID_SYNTAX;

  if (pugi::xml_node fault = PLT_XmlHelper::Child(soapBody, "Fault")) {
    pugi::xml_node error = PLT_XmlHelper::Child(PLT_XmlHelper::Child(fault, "detail"), "UPnPError");
    const std::string codeText = PLT_XmlHelper::ChildText(error, "errorCode", 16);
    int code = 0;
    std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
    std::lock_guard lock(m_Mutex);
    m_ErrorCode = code;
    m_ErrorDescription = PLT_XmlHelper::ChildText(error, "errorDescription", PLT_Constants::kMaxFieldChars);
    return NPT_FAILURE;
  }
  if (httpStatus != 200) return NPT_ERROR_HTTP_STATUS;

  pugi::xml_node response = PLT_XmlHelper::Child(soapBody, m_Name + "Response");
  if (!response) return NPT_ERROR_INVALID_SYNTAX;
  std::vector<std::pair<std::string, std::string>> outputs;
  for (pugi::xml_node argument = response.first_child(); argument; argument = argument.next_sibling()) {
    if (argument.type() != pugi::node_element) continue;
    if (outputs.size() >= PLT_Constants::kMaxActionArguments) break;
    // The parser has already replaced the XML escapes of the text.
    outputs.emplace_back(std::string(PLT_XmlHelper::LocalName(argument)), argument.text().get());
  }
  std::lock_guard lock(m_Mutex);
  m_Arguments = std::move(outputs);
  return NPT_SUCCESS;
}

}  // namespace crvn
