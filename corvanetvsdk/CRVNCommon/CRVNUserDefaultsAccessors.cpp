#include "corvanetvsdk/CRVNCommon/CRVNUserDefaultsAccessors.h"

#include "platform/defaults/UserDefaults.h"

namespace crvn {

int64_t CRVNUserDefaultsIntegerForKey(std::string_view key, int64_t defaultValue) {
  auto& defaults = UserDefaults::standard();
  return defaults.object(key).isNull() ? defaultValue : defaults.integerForKey(key);
}

bool CRVNUserDefaultsBoolForKey(std::string_view key, bool defaultValue) {
  auto& defaults = UserDefaults::standard();
  return defaults.object(key).isNull() ? defaultValue : defaults.boolForKey(key);
}

std::string CRVNUserDefaultsStringForKey(std::string_view key, const std::string& defaultValue) {
  return UserDefaults::standard().stringValue(key).value_or(defaultValue);
}

void CRVNUserDefaultsSetInteger(const std::string& key, int64_t value) { CRVNUserDefaultsSetValue(key, Value(value)); }

void CRVNUserDefaultsSetBool(const std::string& key, bool value) { CRVNUserDefaultsSetValue(key, Value(value)); }

void CRVNUserDefaultsSetValue(const std::string& key, Value value) {
  auto& defaults = UserDefaults::standard();
  defaults.set(key, std::move(value));
  defaults.synchronize();
}

}  // namespace crvn
