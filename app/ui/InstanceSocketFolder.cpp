#include "app/ui/InstanceSocketFolder.h"

#include "platform/paths/PrivateFolder.h"

namespace crvn {

std::optional<std::filesystem::path> InstanceSocketFolder::find(std::string* note) {
  std::string notes;
  const auto folder =
      paths::PrivateFolder::find([&notes](const std::filesystem::path& passed, const std::string& why) {
        notes +=
            (notes.empty() ? "" : "; ") + passed.string() + " is not used for the hand-over socket: " + why;
      });
  if (note) *note = notes;
  return folder;
}

std::vector<std::filesystem::path> InstanceSocketFolder::foldersInUse() {
  return paths::PrivateFolder::foldersInUse();
}

}  // namespace crvn
