#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/values/Value.h"

namespace crvn {

// Named stores of small settings. Each suite is persisted as an XML property
// list at "$XDG_CONFIG_HOME/CorvaneTV/<suite>.plist", read on first use and
// rewritten (atomically) on every change. Registered defaults answer for keys
// that were never stored and are never written. Safe to use from any thread.
class UserDefaults {
 public:
  static constexpr const char* kClassName = "UserDefaults";
  static constexpr const char* kStandardSuiteName = "CorvaneTV";

  static UserDefaults& standard();
  // One object per name for the life of the program; an empty name is the
  // standard suite.
  static std::shared_ptr<UserDefaults> suite(const std::string& name);
  // Forgets what every suite has registered and read, so that its next use
  // reads its file afresh from the current environment.
  static void resetForTesting();

  const std::string& suiteName() const { return name_; }

  // Merged over earlier registrations.
  void registerDefaults(const Dict& defaults);

  // The stored value, else the registered one, else null.
  Value object(std::string_view key) const;
  bool boolForKey(std::string_view key) const;           // false when missing or not a number
  int64_t integerForKey(std::string_view key) const;     // 0 when missing or not a number
  double doubleForKey(std::string_view key) const;       // 0 when missing or not a number
  std::string stringForKey(std::string_view key) const;  // empty when missing or not a string
  std::optional<std::string> stringValue(std::string_view key) const;

  // Stores the value and writes the file; a null value removes the key.
  void set(std::string key, Value value);
  void remove(std::string_view key);

  // The registered values overlaid with the stored ones.
  Dict dictionaryRepresentation() const;

  // Writes changes that an earlier write failed to save; true when the file
  // holds every change.
  bool synchronize();

 private:
  explicit UserDefaults(std::string name);

  void loadLocked() const;
  bool writeLocked();
  void resetLocked();
  void log(const std::string& message) const;

  const std::string name_;
  mutable std::mutex mutex_;
  Dict registered_;
  mutable Dict stored_;
  mutable bool loaded_ = false;
  mutable std::filesystem::path file_;  // chosen when the store is read
  bool dirty_ = false;
};

}  // namespace crvn
