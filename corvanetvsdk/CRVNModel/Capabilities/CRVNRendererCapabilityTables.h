#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilityList.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererResponseTimeouts.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererSequences.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererWorkarounds.h"
#include "platform/values/Value.h"

namespace crvn {

// One applied capabilities document as immutable tables. The capability
// database replaces its snapshot whole, so a reader on any thread sees either
// the former document or the new one, never a mixture.
class CRVNRendererCapabilityTables {
 public:
  template <class Record>
  using RecordTable = std::map<std::string, std::shared_ptr<const Record>>;

  // The tables of a document. With supported aliases, "Aliases" keeps only
  // the patterns whose alias is one of them. Missing sections give empty
  // tables (and no mappings or settings).
  CRVNRendererCapabilityTables(const Dict& document, const std::vector<std::string>& supportedAliases);
  CRVNRendererCapabilityTables() = default;

  // The first pattern of "Aliases" or "AliasesByManufacturer" that ICU does
  // not compile, or none when all do (a section that is no dictionary, or an
  // alias entry of the wrong type, counts as broken and is named instead).
  static std::optional<std::string> firstInvalidPattern(const Dict& document);

  std::optional<std::string> version;
  Dict aliases;                // pattern → alias, in document order
  Dict aliasesByManufacturer;  // pattern → {manufacturer → alias}, in document order
  Dict sequenceDescriptions;
  RecordTable<CRVNRendererSequences> rendererSequenceLists;
  RecordTable<CRVNRendererCapabilityList> rendererCapabilityLists;
  RecordTable<CRVNRendererWorkarounds> rendererWorkaroundsLists;
  RecordTable<CRVNRendererResponseTimeouts> actionResponseTimeouts;
  std::optional<Dict> extensionMappings;
  std::optional<Dict> contentTypeMappings;
  std::optional<Dict> keyValueSettings;
};

}  // namespace crvn
