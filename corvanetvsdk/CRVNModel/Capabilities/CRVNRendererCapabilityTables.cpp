#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilityTables.h"

#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <algorithm>

namespace crvn {

namespace {

const Dict* dictAt(const Dict& document, std::string_view key) {
  const Value* value = document.find(key);
  return value ? value->asDict() : nullptr;
}

Dict dictOrEmpty(const Dict& document, std::string_view key) {
  const Dict* dict = dictAt(document, key);
  return dict ? *dict : Dict();
}

std::optional<Dict> dictOrNone(const Dict& document, std::string_view key) {
  const Dict* dict = dictAt(document, key);
  return dict ? std::optional<Dict>(*dict) : std::nullopt;
}

bool compiles(const std::string& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, pattern.data(), int32_t(pattern.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::u16string text(size_t(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(text.data(), length, &length, pattern.data(), int32_t(pattern.size()), &status);
  if (U_FAILURE(status)) return false;
  UParseError parseError{};
  URegularExpression* regex = uregex_open(text.data(), length, 0, &parseError, &status);
  if (regex) uregex_close(regex);
  return U_SUCCESS(status);
}

template <class Record, class Make>
CRVNRendererCapabilityTables::RecordTable<Record> recordsOf(const Dict& document, std::string_view section,
                                                            Make make) {
  CRVNRendererCapabilityTables::RecordTable<Record> table;
  if (const Dict* entries = dictAt(document, section))
    for (const auto& [key, value] : *entries)
      if (auto record = make(value)) table[key] = std::move(record);
  return table;
}

}  // namespace

std::optional<std::string> CRVNRendererCapabilityTables::firstInvalidPattern(const Dict& document) {
  for (const char* section : {"Aliases", "AliasesByManufacturer"}) {
    const Value* value = document.find(section);
    if (!value) continue;
    if (!value->asDict()) return std::string(section);
    for (const auto& [pattern, alias] : *value->asDict()) {
      bool rightType =
          std::string_view(section) == "Aliases" ? alias.asString() != nullptr : alias.asDict() != nullptr;
      if (!rightType || !compiles(pattern)) return pattern;
    }
  }
  return std::nullopt;
}

CRVNRendererCapabilityTables::CRVNRendererCapabilityTables(const Dict& document,
                                                           const std::vector<std::string>& supportedAliases) {
  if (const Value* value = document.find("version"); value && value->asString()) version = *value->asString();
  Dict allAliases = dictOrEmpty(document, "Aliases");
  if (supportedAliases.empty()) {
    aliases = std::move(allAliases);
  } else {
    for (const auto& [pattern, alias] : allAliases) {
      const std::string* name = alias.asString();
      if (name &&
          std::find(supportedAliases.begin(), supportedAliases.end(), *name) != supportedAliases.end())
        aliases.append(pattern, alias);
    }
  }
  aliasesByManufacturer = dictOrEmpty(document, "AliasesByManufacturer");
  sequenceDescriptions = dictOrEmpty(document, "SequenceDescriptions");

  rendererSequenceLists =
      recordsOf<CRVNRendererSequences>(document, "RendererSequences", [&](const Value& value) {
        const Dict* dict = value.asDict();
        return dict ? std::make_shared<const CRVNRendererSequences>(*dict, sequenceDescriptions) : nullptr;
      });
  rendererCapabilityLists =
      recordsOf<CRVNRendererCapabilityList>(document, "RendererCapabilities", [](const Value& value) {
        const Dict* dict = value.asDict();
        return dict ? std::make_shared<const CRVNRendererCapabilityList>(*dict) : nullptr;
      });
  rendererWorkaroundsLists =
      recordsOf<CRVNRendererWorkarounds>(document, "RendererWorkarounds", [](const Value& value) {
        const Array* array = value.asArray();
        if (!array) return std::shared_ptr<const CRVNRendererWorkarounds>();
        std::vector<std::string> names;
        for (const Value& name : *array)
          if (const std::string* text = name.asString()) names.push_back(*text);
        return std::make_shared<const CRVNRendererWorkarounds>(std::move(names));
      });
  actionResponseTimeouts =
      recordsOf<CRVNRendererResponseTimeouts>(document, "ActionResponseTimeouts", [](const Value& value) {
        const Dict* dict = value.asDict();
        return dict ? std::make_shared<const CRVNRendererResponseTimeouts>(*dict) : nullptr;
      });
  extensionMappings = dictOrNone(document, "ExtensionMappings");
  contentTypeMappings = dictOrNone(document, "ContentTypeMappings");
  keyValueSettings = dictOrNone(document, "KeyValueSettings");
}

}  // namespace crvn
