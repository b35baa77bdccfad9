#include "corvanetvsdk/CRVNCommon/CRVNLocale.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

#include "corvanetvsdk/CRVNCommon/CRVNArrayAdditions.h"
#include "corvanetvsdk/CRVNCommon/CRVNStringAdditions.h"
#include "platform/paths/Resources.h"
#include "platform/values/PropertyList.h"

namespace crvn {

namespace {
constexpr std::streamsize kMaxTableBytes = 8 * 1024 * 1024;

std::optional<Dict> readTable(const std::string& language) {
  auto path = paths::resourcePath(language + ".strings");
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  std::string bytes(size_t(kMaxTableBytes) + 1, '\0');
  in.read(bytes.data(), kMaxTableBytes + 1);
  bytes.resize(size_t(in.gcount()));
  if (bytes.size() > size_t(kMaxTableBytes)) return std::nullopt;
  auto list = parsePropertyList(bytes);
  if (!list || !list->asDict()) return std::nullopt;
  return *list->asDict();
}

// Tables read so far, by language; a table that could not be read is tried again.
std::optional<Dict> tableFor(const std::string& language) {
  static std::mutex mutex;
  static auto* tables = new std::map<std::string, Dict>();
  std::lock_guard lock(mutex);
  if (auto found = tables->find(language); found != tables->end()) return found->second;
  auto table = readTable(language);
  if (table) tables->emplace(language, *table);
  return table;
}
}  // namespace

std::string CRVNLocale::GetCurrentLocale() { return "en"; }

std::string CRVNLocale::GetCurrentLanguage() { return "en"; }

std::string CRVNLocale::GetString(const std::string& key) { return GetStringForLanguage(key, GetCurrentLanguage()); }

std::string CRVNLocale::GetStringForLanguage(const std::string& key, const std::string& language) {
  auto table = tableFor(language);
  if (!table) return key;
  const Value* text = table->find(key);
  return text && text->asString() ? *text->asString() : key;
}

std::string CRVNLocale::GetFormattedString(const std::string& key, const std::optional<Dict>& formatDictionary) {
  return GetFormattedString(key, formatDictionary, 0, std::nullopt);
}

std::string CRVNLocale::GetFormattedString(const std::string& key, const std::optional<Dict>& formatDictionary,
                                           int64_t withCharacterLimit, const std::optional<std::string>& limitPhrase) {
  std::string text = GetString(key);
  if (!formatDictionary) return text;
  for (const auto& [name, value] : *formatDictionary)
    text = stringByReplacingOccurrencesOfString(text, name, descriptionOfValue(value));
  const int64_t length = int64_t(utf8Length(text));
  if (withCharacterLimit > 0 && limitPhrase && length > withCharacterLimit - 3) {
    const Value* phrase = formatDictionary->find(*limitPhrase);
    if (phrase && !phrase->isNull()) {
      std::string value = descriptionOfValue(*phrase);
      // A value too short for the cut shrinks to nothing but the ellipsis.
      int64_t keep = int64_t(utf8Length(value)) + (withCharacterLimit - length - 4);
      std::string shortened = utf8Prefix(value, size_t(std::max<int64_t>(keep, 0))) + "...";
      text = stringByReplacingOccurrencesOfString(text, value, shortened);
    }
  }
  return text;
}

}  // namespace crvn
