#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace crvn {

class CRVNMediaItem;
class CRVNMediaItemList;
class CRVNMediaItemResource;

// What the media model asks of the media filtering registry, which is built
// on top of it. The registry installs itself once at start; until it does,
// the model falls back to the main resource and to no search result.
class CRVNMediaFilteringHooks {
 public:
  // Answers whether one word of a query matches the item.
  using MatchMethod = std::function<bool(const std::string& word, const std::shared_ptr<CRVNMediaItem>& item)>;

  virtual ~CRVNMediaFilteringHooks() = default;

  // Index of the photo resource of the DLNA size ("LRG", "MED", "SM", "TN"
  // or empty for the largest); `resources` is never empty.
  virtual int64_t indexOfResource(const std::vector<std::shared_ptr<CRVNMediaItemResource>>& resources,
                                  const std::string& expectedDLNASize) = 0;
  // Sets the list's search items to the device items that match the query.
  virtual void filterMatchingQuery(CRVNMediaItemList& list, const std::optional<std::string>& queryString,
                                   const MatchMethod& matchMethod) = 0;

  // The installed registry, or nullptr. It must outlive every later call.
  static CRVNMediaFilteringHooks* installed();
  static void install(CRVNMediaFilteringHooks* hooks);
};

}  // namespace crvn
