#include "platform/secrets/SecretStore.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/paths/Paths.h"
#include "platform/values/Json.h"

namespace crvn {

namespace {

constexpr size_t kMaxFileSize = 1024 * 1024;

const SecretSchema* schema() {
  static const SecretSchema kSchema = [] {
    SecretSchema schema{};
    schema.name = "com.corvanetv.Secret";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  return &kSchema;
}

// libsecret reaches the keyring over the session bus; without one it would
// try to start a bus of its own, so it is not asked at all.
bool keyringReachable() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus && *bus;
}

std::mutex& fileMutex() {
  static std::mutex mutex;
  return mutex;
}

std::filesystem::path filePath() { return paths::configDirectory() / "CorvaneTV" / SecretStore::kFileName; }

Dict readFile() {
  std::ifstream in(filePath(), std::ios::binary);
  if (!in) return {};
  std::string text(kMaxFileSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxFileSize) return {};
  auto value = parseJson(text);
  return value && value->asDict() ? *value->asDict() : Dict();
}

// Written to a fresh file of mode 0600 that then replaces the old one, so
// the secrets are never readable by others, not even for a moment.
bool writeFile(const Dict& secrets) {
  const auto path = filePath();
  if (!paths::createDirectories(path.parent_path())) return false;
  auto text = writeJson(Value(secrets));
  if (!text) return false;
  const std::string temporary = path.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  size_t written = 0;
  while (written < text->size()) {
    const ssize_t count = ::write(fd, text->data() + written, text->size() - written);
    if (count <= 0) break;
    written += static_cast<size_t>(count);
  }
  const bool ok = written == text->size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> keyringLookup(const std::string& name, bool& answered) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr);
  answered = error == nullptr;
  if (error) g_error_free(error);
  if (!secret) return std::nullopt;
  std::string text(secret);
  secret_password_free(secret);
  return text;
}

bool keyringStore(const std::string& name, const std::string& value) {
  GError* error = nullptr;
  const std::string label = "CorvaneTV " + name;
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 nullptr, &error, "name", name.c_str(), nullptr);
  if (error) g_error_free(error);
  return ok;
}

void keyringRemove(const std::string& name) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr);
  if (error) g_error_free(error);
}

}  // namespace

std::string SecretStore::fallbackFilePath() { return filePath().string(); }

std::optional<std::string> SecretStore::lookup(const std::string& name) {
  if (keyringReachable()) {
    bool answered = false;
    auto secret = keyringLookup(name, answered);
    if (secret || answered) return secret;
  }
  std::lock_guard lock(fileMutex());
  const Dict secrets = readFile();
  const Value* value = secrets.find(name);
  if (!value || !value->asString()) return std::nullopt;
  return *value->asString();
}

bool SecretStore::store(const std::string& name, const std::string& secret) {
  if (keyringReachable() && keyringStore(name, secret)) return true;
  std::lock_guard lock(fileMutex());
  Dict secrets = readFile();
  secrets.set(name, Value(secret));
  return writeFile(secrets);
}

void SecretStore::remove(const std::string& name) {
  if (keyringReachable()) keyringRemove(name);
  std::lock_guard lock(fileMutex());
  Dict secrets = readFile();
  if (secrets.erase(name)) writeFile(secrets);
}

}  // namespace crvn
