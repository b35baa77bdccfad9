#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/values/Value.h"

namespace crvn {

// Reads of the standard user defaults: the value when the key has one
// (stored or registered), else the given default.
int64_t CRVNUserDefaultsIntegerForKey(std::string_view key, int64_t defaultValue);
bool CRVNUserDefaultsBoolForKey(std::string_view key, bool defaultValue);
// The stored text; the default when the key has none or holds no text.
std::string CRVNUserDefaultsStringForKey(std::string_view key, const std::string& defaultValue);

// Store the value in the standard user defaults and write them at once.
void CRVNUserDefaultsSetInteger(const std::string& key, int64_t value);
void CRVNUserDefaultsSetBool(const std::string& key, bool value);
void CRVNUserDefaultsSetValue(const std::string& key, Value value);

}  // namespace crvn
