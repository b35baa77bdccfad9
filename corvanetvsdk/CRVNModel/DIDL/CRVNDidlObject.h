#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlResource.h"

namespace crvn {

// A name with an optional role ("upnp:artist", "upnp:author").
struct CRVNDidlPersonRole {
  std::string name;
  std::string role;
};

struct CRVNDidlAlbumArt {
  std::string uri;
  std::string profile;  // dlna:profileID, written when not empty
};

// One DIDL-Lite object (an item, or a container) with the fields this
// program reads and writes. Absent texts are empty optionals.
struct CRVNDidlObject {
  bool isContainer = false;
  std::string id;
  std::string parentID;
  bool restricted = false;
  std::string title;
  std::optional<std::string> creator;
  std::vector<CRVNDidlPersonRole> artists;
  std::vector<CRVNDidlPersonRole> authors;
  std::optional<std::string> album;
  std::vector<std::string> genres;
  std::vector<CRVNDidlAlbumArt> albumArts;
  std::optional<std::string> date;
  std::optional<std::string> description;
  std::optional<std::string> longDescription;
  std::optional<std::string> region;
  std::optional<std::string> rating;
  std::optional<std::string> rights;
  std::optional<std::string> language;
  std::optional<std::string> iconUri;
  std::vector<CRVNDidlResource> resources;
  std::string upnpClass;
  std::string classFriendlyName;

  // The object's element, one line, every value XML-escaped: id, parentID
  // and restricted; title; creator ("Unknown" when empty); artists; authors;
  // album (when not empty); genres ("Unknown" when none); album art; the
  // descriptive texts; each res (duration first, protocolInfo last); class.
  std::string toDidl() const;
};

}  // namespace crvn
