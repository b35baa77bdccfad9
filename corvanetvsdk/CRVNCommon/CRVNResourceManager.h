#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/values/Value.h"

namespace crvn {

// Resource files of the device layer: a resource is a name and an extension;
// its user copy lives in "<Library>/CorvaneTV", its fallback among the
// program's resources. Property lists are read in any format and written as
// binary property lists.
class CRVNResourceManager {
 public:
  static constexpr const char* kClassName = "CRVNResourceManager";
  // Larger files are not read.
  static constexpr size_t kMaxResourceBytes = 64 * 1024 * 1024;

  static CRVNResourceManager& sharedResourceManager();
  CRVNResourceManager(const CRVNResourceManager&) = delete;
  CRVNResourceManager& operator=(const CRVNResourceManager&) = delete;

  std::filesystem::path pathForResourceInDocuments(const std::string& name, const std::string& extension) const;
  std::filesystem::path pathForResourceInLibrary(const std::string& name, const std::string& extension) const;

  // The user copy's bytes when it exists, else the program resource's, else none.
  std::optional<Data> dataFromResource(const std::string& name, const std::string& extension) const;
  // Writes the user copy atomically; false when it could not be written.
  bool updateResource(const std::string& name, const std::string& extension, const Data& data) const;

  // The property list "<name>.plist" (user copy, else program resource); none
  // when there is no file or it does not parse.
  std::optional<Value> propertyListWithContentsOfResource(const std::string& name) const;
  // Stores the list as the binary user copy "<name>.plist"; nothing is written
  // when it cannot be serialised.
  bool updateResource(const std::string& name, const Value& withPropertyList) const;

 private:
  CRVNResourceManager() = default;
};

}  // namespace crvn
