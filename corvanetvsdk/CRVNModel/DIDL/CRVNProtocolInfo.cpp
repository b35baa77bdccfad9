#include "corvanetvsdk/CRVNModel/DIDL/CRVNProtocolInfo.h"

#include <algorithm>
#include <array>
#include <vector>

#include "corvanetvsdk/CRVNModel/DIDL/CRVNMimeTypes.h"

namespace crvn {

namespace {

constexpr std::array<std::string_view, 6> kOrder = {"DLNA.ORG_PN", "DLNA.ORG_OP",    "DLNA.ORG_PS",
                                                    "DLNA.ORG_CI", "DLNA.ORG_FLAGS", "DLNA.ORG_MAXSP"};

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

size_t rank(std::string_view pair) {
  std::string_view name = pair.substr(0, pair.find('='));
  auto found = std::find(kOrder.begin(), kOrder.end(), name);
  return size_t(found - kOrder.begin());
}

}  // namespace

CRVNProtocolInfo::CRVNProtocolInfo(std::string protocol, std::string mask, std::string contentType,
                                   std::string extra)
    : _protocol(std::move(protocol)),
      _mask(std::move(mask)),
      _contentType(std::move(contentType)),
      _extra(std::move(extra)) {}

std::optional<CRVNProtocolInfo> CRVNProtocolInfo::fromString(std::string_view text) {
  auto fields = split(text, ':');
  if (fields.size() != 4) return std::nullopt;
  return CRVNProtocolInfo(std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                          std::string(fields[3]));
}

CRVNProtocolInfo CRVNProtocolInfo::fromMimeType(std::string_view mimeType, bool samsungContext) {
  return CRVNProtocolInfo("http-get", "*", std::string(mimeType),
                          CRVNMimeTypes::dlnaFourthFieldForMimeType(mimeType, samsungContext));
}

CRVNProtocolInfo CRVNProtocolInfo::fromFilename(std::string_view filename, bool samsungContext) {
  return fromMimeType(CRVNMimeTypes::mimeTypeForFilename(filename), samsungContext);
}

bool CRVNProtocolInfo::isValidDLNAList(std::string_view extra) {
  if (extra.empty()) return false;
  for (std::string_view pair : split(extra, ';')) {
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals == 0) return false;
  }
  return true;
}

std::string CRVNProtocolInfo::DLNA_PN() const {
  if (!isValidDLNAList(_extra)) return "";
  for (std::string_view pair : split(_extra, ';'))
    if (pair.starts_with("DLNA.ORG_PN=")) return std::string(pair.substr(12));
  return "";
}

std::string CRVNProtocolInfo::toString() const {
  std::string extra = _extra;
  if (isValidDLNAList(_extra)) {
    auto pairs = split(_extra, ';');
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](std::string_view a, std::string_view b) { return rank(a) < rank(b); });
    extra.clear();
    for (std::string_view pair : pairs) {
      if (!extra.empty()) extra += ';';
      extra += pair;
    }
  }
  return _protocol + ":" + _mask + ":" + _contentType + ":" + extra;
}

}  // namespace crvn
