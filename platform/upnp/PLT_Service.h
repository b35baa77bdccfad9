#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/upnp/PLT_Constants.h"

namespace crvn {

class PLT_DeviceData;

struct PLT_StateVariable {
  std::string name;
  std::string dataType;
  std::optional<int64_t> rangeMinimum;
  std::optional<int64_t> rangeMaximum;
};

// One service of a device description: its URLs (absolute, on the device's
// host) and, once fetched, the state variables of its service description.
// Thread-safe: the control point fills it on its queue while action senders
// read it from theirs.
class PLT_Service {
 public:
  PLT_Service(std::string serviceType, std::string serviceID, std::string scpdURL, std::string controlURL,
              std::string eventSubURL)
      : m_ServiceType(std::move(serviceType)),
        m_ServiceID(std::move(serviceID)),
        m_SCPDURL(std::move(scpdURL)),
        m_ControlURL(std::move(controlURL)),
        m_EventSubURL(std::move(eventSubURL)) {}

  std::string GetServiceType() const;
  // Replaces the last character of the type (the version digit) by "1".
  void ForceVersion1();
  const std::string& GetServiceID() const { return m_ServiceID; }
  const std::string& GetSCPDURL() const { return m_SCPDURL; }
  const std::string& GetControlURL() const { return m_ControlURL; }
  const std::string& GetEventSubURL() const { return m_EventSubURL; }

  // Parses a service description (capped, no DTD entities); the state
  // variables are kept only when it parses.
  NPT_Result SetSCPDXML(std::string_view xml);
  bool IsDescriptionFetched() const;
  std::optional<PLT_StateVariable> FindStateVariable(std::string_view name) const;

  // True when the type is `pattern`, or when the pattern ends in ":*" and
  // the type has the same text before its last ":".
  static bool TypeMatches(std::string_view type, std::string_view pattern);

 private:
  mutable std::mutex m_Mutex;
  std::string m_ServiceType;
  const std::string m_ServiceID, m_SCPDURL, m_ControlURL, m_EventSubURL;
  bool m_Fetched = false;
  std::vector<PLT_StateVariable> m_StateVariables;
};

}  // namespace crvn
