#include "corvanetvsdk/CRVNCommon/CRVNVersionInfo.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/paths/Resources.h"

namespace crvn {

std::optional<std::string> CRVNVersionInfo::revision() {
  static std::mutex mutex;
  static std::optional<std::string> kept;
  std::lock_guard lock(mutex);
  if (kept) return kept;
  auto path = paths::resourcePath("RevisionNumber.txt");
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  std::string revision = text.str();
  while (!revision.empty() && (revision.back() == '\n' || revision.back() == '\r')) revision.pop_back();
  kept = revision;
  return kept;
}

}  // namespace crvn
