#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlDocument.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include <pugixml.hpp>

namespace crvn {

namespace {

std::string_view localName(const char* name) {
  std::string_view text(name);
  size_t colon = text.find(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

template <class Number>
std::optional<Number> number(std::string_view text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

template <class Number>
std::optional<Number> numberAttribute(const pugi::xml_node& node, const char* name) {
  pugi::xml_attribute attribute = node.attribute(name);
  return attribute ? number<Number>(attribute.value()) : std::nullopt;
}

std::optional<std::string> textAttribute(const pugi::xml_node& node, const char* name) {
  pugi::xml_attribute attribute = node.attribute(name);
  return attribute ? std::optional<std::string>(attribute.value()) : std::nullopt;
}

CRVNDidlResource readResource(const pugi::xml_node& node) {
  CRVNDidlResource res;
  res.uri = node.child_value();
  res.protocolInfo =
      CRVNProtocolInfo::fromString(node.attribute("protocolInfo").value()).value_or(CRVNProtocolInfo());
  if (auto duration = textAttribute(node, "duration"))
    res.duration = CRVNDidlDocument::parseDuration(*duration);
  res.size = numberAttribute<uint64_t>(node, "size");
  res.protection = textAttribute(node, "protection");
  res.bitrate = numberAttribute<uint32_t>(node, "bitrate");
  res.bitsPerSample = numberAttribute<uint32_t>(node, "bitsPerSample");
  res.sampleFrequency = numberAttribute<uint32_t>(node, "sampleFrequency");
  res.nbAudioChannels = numberAttribute<uint32_t>(node, "nrAudioChannels");
  res.resolution = textAttribute(node, "resolution");
  res.colorDepth = numberAttribute<uint32_t>(node, "colorDepth");
  return res;
}

CRVNDidlObject readObject(const pugi::xml_node& node, bool isContainer) {
  CRVNDidlObject object;
  object.isContainer = isContainer;
  object.id = node.attribute("id").value();
  object.parentID = node.attribute("parentID").value();
  std::string_view restricted = node.attribute("restricted").value();
  object.restricted = restricted == "1" || restricted == "true";
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = localName(child.name());
    std::string value = child.child_value();
    if (name == "title")
      object.title = value;
    else if (name == "creator")
      object.creator = value;
    else if (name == "artist")
      object.artists.push_back({value, child.attribute("role").value()});
    else if (name == "author")
      object.authors.push_back({value, child.attribute("role").value()});
    else if (name == "album")
      object.album = value;
    else if (name == "genre")
      object.genres.push_back(value);
    else if (name == "albumArtURI")
      object.albumArts.push_back({value, child.attribute("dlna:profileID").value()});
    else if (name == "date")
      object.date = value;
    else if (name == "description")
      object.description = value;
    else if (name == "longDescription")
      object.longDescription = value;
    else if (name == "region")
      object.region = value;
    else if (name == "rating")
      object.rating = value;
    else if (name == "rights")
      object.rights = value;
    else if (name == "language")
      object.language = value;
    else if (name == "icon")
      object.iconUri = value;
    else if (name == "res")
      object.resources.push_back(readResource(child));
    else if (name == "class") {
      object.upnpClass = value;
      object.classFriendlyName = child.attribute("name").value();
    }
  }
  return object;
}

}  // namespace

std::string CRVNDidlDocument::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string CRVNDidlDocument::formatDuration(uint32_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u:%02u.000", seconds / 3600, (seconds / 60) % 60, seconds % 60);
  return text;
}

std::optional<uint32_t> CRVNDidlDocument::parseDuration(std::string_view text) {
  size_t first = text.find(':');
  size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto hours = number<uint32_t>(text.substr(0, first));
  auto minutes = number<uint32_t>(text.substr(first + 1, second - first - 1));
  std::string_view rest = text.substr(second + 1);
  auto seconds = number<uint32_t>(rest.substr(0, rest.find('.')));
  if (!hours || !minutes || !seconds || *minutes > 59 || *seconds > 59 || *hours > 1000000)
    return std::nullopt;
  return *hours * 3600 + *minutes * 60 + *seconds;
}

std::optional<std::vector<CRVNDidlObject>> CRVNDidlDocument::parse(std::string_view text) {
  if (text.empty() || text.size() > kMaxDidlBytes) return std::nullopt;
  pugi::xml_document document;
  if (!document.load_buffer(text.data(), text.size(), pugi::parse_default)) return std::nullopt;
  pugi::xml_node root = document.document_element();
  if (!root || localName(root.name()) != "DIDL-Lite") return std::nullopt;
  std::vector<CRVNDidlObject> objects;
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = localName(child.name());
    if (name == "item" || name == "container") objects.push_back(readObject(child, name == "container"));
  }
  return objects;
}

std::string CRVNDidlDocument::write(const std::vector<CRVNDidlObject>& objects) {
  std::string out = kHeader;
  for (const CRVNDidlObject& object : objects) out += object.toDidl();
  out += kFooter;
  return out;
}

}  // namespace crvn
