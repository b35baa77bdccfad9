#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/values/Value.h"

namespace crvn {

// Localized texts. A language's table is the resource "<language>.strings",
// a property-list dictionary of key → text, read once; a key the table lacks
// (or a missing table) comes back as the key itself.
class CRVNLocale {
 public:
  static std::string GetCurrentLocale();    // "en"
  static std::string GetCurrentLanguage();  // "en"
  static std::string GetString(const std::string& key);
  static std::string GetStringForLanguage(const std::string& key, const std::string& language);

  // The localized text with every occurrence of each substitution key (in the
  // dictionary's order) replaced by its value.
  static std::string GetFormattedString(const std::string& key, const std::optional<Dict>& formatDictionary);
  // As above; then, when the text has more than limit - 3 characters, the
  // value of the phrase key is shortened and ended with "..." wherever it
  // stands, so that with one occurrence the text has limit - 1 characters.
  static std::string GetFormattedString(const std::string& key, const std::optional<Dict>& formatDictionary,
                                        int64_t withCharacterLimit, const std::optional<std::string>& limitPhrase);
};

}  // namespace crvn
