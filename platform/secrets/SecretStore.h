#pragma once

#include <optional>
#include <string>

namespace crvn {

// Small secrets of the program (pairing keys), by name. They go to the
// desktop keyring through libsecret; where no keyring answers (no session
// bus, no secret service) they go to a file only the user may read or write
// (mode 0600) under the configuration folder. Secrets are never logged.
class SecretStore {
 public:
  static constexpr const char* kClassName = "SecretStore";
  static constexpr const char* kFileName = "secrets.json";

  static std::optional<std::string> lookup(const std::string& name);
  static bool store(const std::string& name, const std::string& secret);
  static void remove(const std::string& name);
  // "<config>/CorvaneTV/secrets.json".
  static std::string fallbackFilePath();
};

}  // namespace crvn
