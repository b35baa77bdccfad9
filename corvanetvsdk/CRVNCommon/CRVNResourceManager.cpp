#include "corvanetvsdk/CRVNCommon/CRVNResourceManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/paths/Paths.h"
#include "platform/paths/Resources.h"
#include "platform/values/PropertyList.h"

namespace crvn {

namespace fs = std::filesystem;

namespace {
std::string fileName(const std::string& name, const std::string& extension) {
  return extension.empty() ? name : name + "." + extension;
}

std::optional<Data> readFile(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Data data(CRVNResourceManager::kMaxResourceBytes + 1);
  in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
  data.resize(size_t(in.gcount()));
  if (data.size() > CRVNResourceManager::kMaxResourceBytes) return std::nullopt;
  return data;
}

bool writeAll(int fd, const Data& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Writes a temporary file beside the target and renames it over the target.
bool writeAtomically(const fs::path& path, const Data& data) {
  if (!paths::createDirectories(path.parent_path())) return false;
  std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  bool written = writeAll(fd, data) && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}
}  // namespace

CRVNResourceManager& CRVNResourceManager::sharedResourceManager() {
  static auto* manager = new CRVNResourceManager();
  return *manager;
}

fs::path CRVNResourceManager::pathForResourceInDocuments(const std::string& name, const std::string& extension) const {
  return paths::documentsDirectory() / fileName(name, extension);
}

fs::path CRVNResourceManager::pathForResourceInLibrary(const std::string& name, const std::string& extension) const {
  return paths::libraryDirectory() / "CorvaneTV" / fileName(name, extension);
}

std::optional<Data> CRVNResourceManager::dataFromResource(const std::string& name, const std::string& extension) const {
  if (auto data = readFile(pathForResourceInLibrary(name, extension))) return data;
  if (auto bundled = paths::resourcePath(fileName(name, extension))) return readFile(*bundled);
  return std::nullopt;
}

bool CRVNResourceManager::updateResource(const std::string& name, const std::string& extension,
                                         const Data& data) const {
  return writeAtomically(pathForResourceInLibrary(name, extension), data);
}

std::optional<Value> CRVNResourceManager::propertyListWithContentsOfResource(const std::string& name) const {
  auto data = dataFromResource(name, "plist");
  if (!data) return std::nullopt;
  return parsePropertyList(std::span<const uint8_t>(data->data(), data->size()));
}

bool CRVNResourceManager::updateResource(const std::string& name, const Value& withPropertyList) const {
  Data serialized = writeBinaryPropertyList(withPropertyList);
  if (serialized.empty()) return false;
  return updateResource(name, "plist", serialized);
}

}  // namespace crvn
