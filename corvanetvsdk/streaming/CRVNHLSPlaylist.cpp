#include "corvanetvsdk/streaming/CRVNHLSPlaylist.h"

#include <algorithm>
#include <boost/url.hpp>
#include <charconv>
#include <chrono>
#include <limits>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/streaming/CRVVNHLSManifestFilter.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

namespace urls = boost::urls;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view skipBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trimmed(std::string_view text) {
  text = skipBlanks(text);
  while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A leading integer (blanks, an optional sign, digits); overflow saturates.
std::optional<int64_t> scanInteger(std::string_view text) {
  text = skipBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end == text.data()) return std::nullopt;
  if (error == std::errc::result_out_of_range)
    return text.front() == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return value;
}

std::optional<float> scanFloat(std::string_view text) {
  text = skipBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end == text.data() || error != std::errc()) return std::nullopt;
  return value;
}

// Walks "NAME=VALUE,NAME="quoted, with commas",..." and hands each name and
// its value (quotes removed) to `handle`.
template <typename Handler>
void enumerateAttributes(std::string_view list, Handler&& handle) {
  while (!list.empty()) {
    list = skipBlanks(list);
    const size_t equals = list.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view name = trimmed(list.substr(0, equals));
    list.remove_prefix(equals + 1);
    std::string_view value;
    if (!list.empty() && list.front() == '"') {
      const size_t close = list.find('"', 1);
      value = list.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
      list.remove_prefix(close == std::string_view::npos ? list.size() : close + 1);
      const size_t comma = list.find(',');
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    } else {
      const size_t comma = list.find(',');
      value = list.substr(0, comma);
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
    handle(name, value);
  }
}

}  // namespace

CRVNHLSPlaylist::CRVNHLSPlaylist(std::optional<std::string> url, const Data& data) : url_(std::move(url)) {
  const auto started = std::chrono::steady_clock::now();
  if (data.size() > kMaxPlaylistBytes) {
    CRVNLog(this, format("WARNING: A playlist of %zu bytes is over the limit of %zu bytes; not parsed",
                         data.size(), kMaxPlaylistBytes));
    return;
  }
  parseData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  CRVNLog(this, format("DEBUG: Parsing time: %.2f", seconds));
}

std::optional<std::string> CRVNHLSPlaylist::resolve(std::string_view reference) const {
  auto referenceURL = urls::parse_uri_reference(reference);
  if (!referenceURL) return std::nullopt;
  if (!url_) return std::string(reference);
  auto baseURL = urls::parse_uri(*url_);
  if (!baseURL) return std::nullopt;
  urls::url resolved;
  if (!urls::resolve(*baseURL, *referenceURL, resolved)) return std::nullopt;
  return std::string(resolved.buffer());
}

void CRVNHLSPlaylist::parseData(std::string_view text) {
  CRVNLog(this, format("DEBUG: parsing playlist: %s\n%.*s", url_.value_or("(null)").c_str(),
                       int(std::min<size_t>(text.size(), 4096)), text.data()));
  items_.reserve(20);
  CRVNHLSPlaylistItem::Attributes attributes;
  double durationSum = 0;
  while (!text.empty()) {
    const size_t newline = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, newline);
    if (newline == std::string_view::npos) {
      text = {};
    } else {
      const bool crlf = text[newline] == '\r' && newline + 1 < text.size() && text[newline + 1] == '\n';
      text.remove_prefix(newline + (crlf ? 2 : 1));
    }
    if (!line.empty() && line.front() == '#') {
      stringRepresentation_.append(line).append("\n");
      if (line.substr(1, 3) == "EXT") {
        std::string_view rest = skipBlanks(line.substr(4));
        const size_t colon = rest.find(':');
        const std::string_view name = rest.substr(0, colon);
        if (name.empty()) {
          valid_ = false;
          CRVNLog(this, "DEBUG: parsing error!");
        } else if (colon == std::string_view::npos) {
          parseTag(name);
        } else {
          parseTag(name, rest.substr(colon + 1), attributes);
        }
      }
    } else if (!trimmed(line).empty()) {
      addItem(line, attributes, durationSum);
    }
    if (!valid_) break;
    if (items_.size() >= kMaxItems) {
      CRVNLog(this,
              format("WARNING: The playlist has more than %zu entries; the rest is not read", kMaxItems));
      break;
    }
  }
  mediaSequence_ = mediaSequence_ > std::numeric_limits<int64_t>::max() - discardedItems_
                       ? std::numeric_limits<int64_t>::max()
                       : mediaSequence_ + discardedItems_;
  if (!items_.empty() && items_.front().itemType() == CRVNHLSPlaylistItem::kVariantPlaylist) {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const auto& a, const auto& b) { return a.bandwidth() < b.bandwidth(); });
  } else if (endlist_) {
    totalDuration_ = durationSum;
  }
}

void CRVNHLSPlaylist::addItem(std::string_view line, CRVNHLSPlaylistItem::Attributes& attributes,
                              double& durationSum) {
  const auto url = resolve(trimmed(line));
  if (!url) {
    CRVNLog(this, format("WARNING: An entry that forms no URL is skipped: %.*s",
                         int(std::min<size_t>(line.size(), 256)), line.data()));
    attributes = {};
    return;
  }
  items_.emplace_back(*url, attributes);
  stringRepresentation_.append(*url).append("\n");
  durationSum += items_.back().duration();
  attributes = {};
}

void CRVNHLSPlaylist::parseTag(std::string_view name) {
  if (name == "M3U") {
    valid_ = true;
  } else if (name == "-X-ENDLIST") {
    endlist_ = true;
  } else if (name == "-X-DISCONTINUITY") {
    discardedItems_ += int64_t(items_.size());
    items_.clear();
  }
}

void CRVNHLSPlaylist::parseTag(std::string_view name, std::string_view value,
                               CRVNHLSPlaylistItem::Attributes& attributes) {
  if (name == "INF") {
    attributes.duration = scanFloat(value);
  } else if (name == "-X-STREAM-INF") {
    attributes.itemType = CRVNHLSPlaylistItem::kVariantPlaylist;
    enumerateAttributes(value, [&](std::string_view attribute, std::string_view attributeValue) {
      if (attribute == "BANDWIDTH") {
        if (const auto bandwidth = scanInteger(attributeValue)) attributes.bandwidth = *bandwidth;
      }
    });
  } else if (name == "-X-TARGETDURATION") {
    if (const auto number = scanInteger(value)) targetDuration_ = *number;
  } else if (name == "-X-MEDIA-SEQUENCE") {
    if (const auto number = scanInteger(value)) mediaSequence_ = *number;
  } else if (name == "-X-VERSION") {
    if (const auto number = scanInteger(value)) protocolVersion_ = *number;
  } else if (name == "-X-PLAYLIST-TYPE") {
    const std::string_view type = trimmed(value);
    if (type == "EVENT") type_ = kTypeEvent;
    if (type == "VOD") type_ = kTypeVOD;
  }
}

bool CRVNHLSPlaylist::isStreamPlaylist() const {
  return !items_.empty() && items_.front().itemType() == CRVNHLSPlaylistItem::kMediaSegment;
}

bool CRVNHLSPlaylist::isEqualToPlaylist(const CRVNHLSPlaylist& other) const {
  return mediaSequence_ == other.mediaSequence_ && items_.size() == other.items_.size() &&
         url_.value_or("") == other.url_.value_or("");
}

bool CRVNHLSPlaylist::containsSequenceNumber(int64_t n) const {
  if (n < mediaSequence_) return false;
  // Unsigned distance: no overflow for numbers far apart.
  return uint64_t(n) - uint64_t(mediaSequence_) < items_.size();
}

const CRVNHLSPlaylistItem* CRVNHLSPlaylist::mediaSegmentWithSequenceNumber(int64_t n) const {
  if (!containsSequenceNumber(n)) return nullptr;
  return &items_[size_t(uint64_t(n) - uint64_t(mediaSequence_))];
}

std::optional<std::string> CRVNHLSPlaylist::mediaSegmentURLWithSequenceNumber(int64_t n) const {
  const auto* item = mediaSegmentWithSequenceNumber(n);
  if (!item) return std::nullopt;
  return item->URL();
}

std::string CRVNHLSPlaylist::filteredString() const {
  const std::string filtered = CRVVNHLSManifestFilter(stringRepresentation_).stringValue();
  return filtered.find("http") != std::string::npos ? filtered : stringRepresentation_;
}

std::string CRVNHLSPlaylist::description() const {
  return format("<%s: %p> {URL=%s, version=%ld, targetDuration=%ld, mediaSequence=%ld%s}", kClassName,
                static_cast<const void*>(this), url_.value_or("(null)").c_str(),
                static_cast<long>(protocolVersion_), static_cast<long>(targetDuration_),
                static_cast<long>(mediaSequence_), endlist_ ? ", endlist" : "");
}

}  // namespace crvn
