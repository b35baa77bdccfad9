#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlObject.h"

#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlDocument.h"

namespace crvn {

namespace {

void element(std::string& out, const char* name, std::string_view text) {
  out += '<';
  out += name;
  out += '>';
  out += CRVNDidlDocument::escape(text);
  out += "</";
  out += name;
  out += '>';
}

void attribute(std::string& out, const char* name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += CRVNDidlDocument::escape(value);
  out += '"';
}

template <class Number>
void numberAttribute(std::string& out, const char* name, const std::optional<Number>& value) {
  if (value) attribute(out, name, std::to_string(*value));
}

void optionalElement(std::string& out, const char* name, const std::optional<std::string>& text) {
  if (text) element(out, name, *text);
}

// In a list of more than one entry, an empty name is skipped once an earlier entry was written.
void people(std::string& out, const char* name, const std::vector<CRVNDidlPersonRole>& list) {
  bool written = false;
  for (const CRVNDidlPersonRole& person : list) {
    if (person.name.empty() && written) continue;
    out += '<';
    out += name;
    if (!person.role.empty()) attribute(out, "role", person.role);
    out += '>';
    out += CRVNDidlDocument::escape(person.name);
    out += "</";
    out += name;
    out += '>';
    written = true;
  }
}

void resource(std::string& out, const CRVNDidlResource& res) {
  out += "<res";
  if (res.duration) attribute(out, "duration", CRVNDidlDocument::formatDuration(*res.duration));
  numberAttribute(out, "size", res.size);
  numberAttribute(out, "bitrate", res.bitrate);
  numberAttribute(out, "bitsPerSample", res.bitsPerSample);
  numberAttribute(out, "sampleFrequency", res.sampleFrequency);
  numberAttribute(out, "nrAudioChannels", res.nbAudioChannels);
  if (res.resolution) attribute(out, "resolution", *res.resolution);
  numberAttribute(out, "colorDepth", res.colorDepth);
  if (res.protection) attribute(out, "protection", *res.protection);
  attribute(out, "protocolInfo", res.protocolInfo.toString());
  out += '>';
  out += CRVNDidlDocument::escape(res.uri);
  out += "</res>";
}

}  // namespace

std::string CRVNDidlObject::toDidl() const {
  const char* tag = isContainer ? "container" : "item";
  std::string out = "<";
  out += tag;
  attribute(out, "id", id);
  attribute(out, "parentID", parentID);
  attribute(out, "restricted", restricted ? "1" : "0");
  out += '>';
  element(out, "dc:title", title);
  if (creator) element(out, "dc:creator", creator->empty() ? "Unknown" : *creator);
  people(out, "upnp:artist", artists);
  people(out, "upnp:author", authors);
  if (album && !album->empty()) element(out, "upnp:album", *album);
  if (genres.empty()) element(out, "upnp:genre", "Unknown");
  for (const std::string& genre : genres) element(out, "upnp:genre", genre);
  for (const CRVNDidlAlbumArt& art : albumArts) {
    out += "<upnp:albumArtURI";
    if (!art.profile.empty()) attribute(out, "dlna:profileID", art.profile);
    out += '>';
    out += CRVNDidlDocument::escape(art.uri);
    out += "</upnp:albumArtURI>";
  }
  optionalElement(out, "dc:date", date);
  optionalElement(out, "dc:description", description);
  optionalElement(out, "upnp:longDescription", longDescription);
  optionalElement(out, "upnp:region", region);
  optionalElement(out, "upnp:rating", rating);
  optionalElement(out, "dc:rights", rights);
  optionalElement(out, "dc:language", language);
  optionalElement(out, "upnp:icon", iconUri);
  for (const CRVNDidlResource& res : resources) resource(out, res);
  out += "<upnp:class";
  if (!classFriendlyName.empty()) attribute(out, "name", classFriendlyName);
  out += '>';
  out += CRVNDidlDocument::escape(upnpClass);
  out += "</upnp:class></";
  out += tag;
  out += '>';
  return out;
}

}  // namespace crvn
