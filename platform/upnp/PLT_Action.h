#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/upnp/PLT_Constants.h"
#include "platform/upnp/PLT_DeviceData.h"

namespace crvn {

// One SOAP action on one service of a device: the input arguments in the
// order set, and after the answer its output arguments or its UPnP error.
class PLT_Action {
 public:
  PLT_Action(std::string name, std::shared_ptr<PLT_Service> service, PLT_DeviceDataReference device)
      : m_Name(std::move(name)), m_Service(std::move(service)), m_Device(std::move(device)) {}

  const std::string& GetName() const { return m_Name; }
  const std::shared_ptr<PLT_Service>& GetService() const { return m_Service; }
  const PLT_DeviceDataReference& GetDevice() const { return m_Device; }

  NPT_Result SetArgumentValue(std::string name, std::string value);
  // An output argument after the answer (an input one before).
  NPT_Result GetArgumentValue(std::string_view name, std::string& value) const;
  std::vector<std::pair<std::string, std::string>> GetArguments() const;

  // The UPnP error code of a fault answer (0 when none) and its description.
  int GetErrorCode() const;
  std::string GetErrorDescription() const;

  std::string SoapActionHeader() const;
  std::string SoapRequestBody() const;
  // Reads the answer of the control URL: 200 with the action's response
  // element fills the output arguments (NPT_SUCCESS); a fault keeps its UPnP
  // error code and description (NPT_FAILURE); anything else is a failure.
  NPT_Result SetSoapAnswer(int httpStatus, std::string_view body);

 private:
  const std::string m_Name;
  const std::shared_ptr<PLT_Service> m_Service;
  const PLT_DeviceDataReference m_Device;
  mutable std::mutex m_Mutex;
  std::vector<std::pair<std::string, std::string>> m_Arguments;
  int m_ErrorCode = 0;
  std::string m_ErrorDescription;
};

}  // namespace crvn
