#include "platform/defaults/UserDefaults.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <system_error>

#include "platform/paths/Paths.h"
#include "platform/values/PropertyList.h"

namespace crvn {

namespace {

constexpr std::streamsize kMaxFileSize = 32 << 20;

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<UserDefaults>, std::less<>> suites;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::string fileName(const std::string& suite) {
  std::string name = suite;
  std::replace(name.begin(), name.end(), '/', '_');
  return name + ".plist";
}

bool writeAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += size_t(n);
  }
  return true;
}

// Writes a sibling temporary file and renames it over the target, so that a
// reader never sees half a file.
bool replaceFile(const std::filesystem::path& target, const std::string& text) {
  std::string temp = target.string() + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  const bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

UserDefaults::UserDefaults(std::string name) : name_(std::move(name)) {}

UserDefaults& UserDefaults::standard() {
  static UserDefaults& instance = *suite(kStandardSuiteName);
  return instance;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name) {
  const std::string key = name.empty() ? std::string(kStandardSuiteName) : name;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto& slot = r.suites[key];
  if (!slot) slot.reset(new UserDefaults(key));
  return slot;
}

void UserDefaults::resetForTesting() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [name, defaults] : r.suites) {
    std::lock_guard suiteLock(defaults->mutex_);
    defaults->resetLocked();
  }
}

void UserDefaults::resetLocked() {
  registered_ = Dict();
  stored_ = Dict();
  loaded_ = false;
  file_.clear();
  dirty_ = false;
}

void UserDefaults::log(const std::string& message) const {
  std::fprintf(stderr, "[%s:%p] %s\n", kClassName, static_cast<const void*>(this), message.c_str());
}

void UserDefaults::loadLocked() const {
  if (loaded_) return;
  loaded_ = true;
  file_ = paths::configDirectory() / kStandardSuiteName / fileName(name_);
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;  // nothing stored yet
  std::string text(size_t(kMaxFileSize) + 1, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  auto value = parsePropertyList(text);
  if (!value || !value->asDict()) {
    log("Ignoring unreadable defaults file " + file_.string() + "; it is replaced on the next change");
    return;
  }
  stored_ = std::move(*value->asDict());
}

bool UserDefaults::writeLocked() {
  if (!paths::createDirectories(file_.parent_path()) ||
      !replaceFile(file_, writeXmlPropertyList(Value(stored_)))) {
    log("Could not write defaults file " + file_.string());
    return false;
  }
  dirty_ = false;
  return true;
}

void UserDefaults::registerDefaults(const Dict& defaults) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : defaults) registered_.set(key, value);
}

Value UserDefaults::object(std::string_view key) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  if (const Value* value = stored_.find(key)) return *value;
  if (const Value* value = registered_.find(key)) return *value;
  return Value();
}

bool UserDefaults::boolForKey(std::string_view key) const { return object(key).boolOr(false); }

int64_t UserDefaults::integerForKey(std::string_view key) const { return object(key).intOr(0); }

double UserDefaults::doubleForKey(std::string_view key) const { return object(key).doubleOr(0); }

std::string UserDefaults::stringForKey(std::string_view key) const { return object(key).stringOr({}); }

std::optional<std::string> UserDefaults::stringValue(std::string_view key) const {
  const Value value = object(key);
  if (const std::string* s = value.asString()) return *s;
  return std::nullopt;
}

void UserDefaults::set(std::string key, Value value) {
  std::lock_guard lock(mutex_);
  loadLocked();
  if (value.isNull())
    stored_.erase(key);
  else
    stored_.set(std::move(key), std::move(value));
  dirty_ = true;
  writeLocked();
}

void UserDefaults::remove(std::string_view key) { set(std::string(key), Value()); }

Dict UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  loadLocked();
  Dict all = registered_;
  for (const auto& [key, value] : stored_) all.set(key, value);
  return all;
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  loadLocked();
  return !dirty_ || writeLocked();
}

}  // namespace crvn
