#pragma once

#include <string>

namespace crvn {

// Values the program leaves to its operator, kept in one place. Each is a
// user default; a service whose address is empty is off and sends nothing.
class CRVNSettings {
 public:
  // "https://host[:port]" of the log-collection service ("/log.php").
  static constexpr const char* kLogUploadBaseURLKey = "CRVNLogUploadBaseURL";
  // "https://host[:port]" of the event-log service ("/logstring").
  static constexpr const char* kEventLogBaseURLKey = "CRVNEventLogBaseURL";
  // A PEM file trusted besides the system's certificate store.
  static constexpr const char* kTrustedCAFileKey = "CRVNTrustedCAFile";

  static constexpr const char* kBundleIdentifier = "com.corvanetv.CorvaneTV";
  static constexpr const char* kSDKVersion = "not defined";

  static std::string logUploadBaseURL();
  static std::string eventLogBaseURL();
  static std::string trustedCAFile();
};

}  // namespace crvn
