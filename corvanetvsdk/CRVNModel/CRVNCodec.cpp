#include "corvanetvsdk/CRVNModel/CRVNCodec.h"

#include <cctype>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {
namespace {

// Reads a decimal integer after optional blanks and sign, ignoring what
// follows the digits; saturates instead of overflowing.
std::optional<int64_t> leadingInteger(std::string_view part) {
  size_t i = 0;
  while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
  if (i >= part.size() || !std::isdigit(static_cast<unsigned char>(part[i]))) return std::nullopt;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < part.size() && std::isdigit(static_cast<unsigned char>(part[i])); ++i) {
    int digit = part[i] - '0';
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

// The one table of codecs; its entries live as long as the process.
struct CodecTable {
  std::mutex mutex;
  std::unordered_map<std::string, const CRVNCodec*> codecs;
};
CodecTable& codecTable() {
  static auto* table = new CodecTable;
  return *table;
}

}  // namespace

CRVNCodec::CRVNCodec(std::string serverString, int64_t videoCodec, int64_t audioCodec, int64_t container)
    : _hash(std::hash<std::string>{}(serverString)),
      _serverString(std::move(serverString)),
      _videoCodec(videoCodec),
      _audioCodec(audioCodec),
      _container(container) {}

const CRVNCodec* CRVNCodec::codecWithServerString(std::string_view serverString) {
  auto& table = codecTable();
  {
    std::lock_guard lock(table.mutex);
    if (auto found = table.codecs.find(std::string(serverString)); found != table.codecs.end()) return found->second;
  }
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t slash = serverString.find('/', start);
    parts.push_back(serverString.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::optional<int64_t> numbers[3];
  if (parts.size() == 3) {
    for (int i = 0; i < 3; ++i) numbers[i] = leadingInteger(parts[i]);
  }
  if (!numbers[0] && !numbers[1] && !numbers[2]) {
    CRVNLog(nullptr,
                       format("[Codec]: Error while parsing codec information from the server (invalid string: %s)",
                              std::string(serverString).c_str()));
    return nullptr;
  }
  std::lock_guard lock(table.mutex);
  // Another thread may have made it meanwhile; the first one stays.
  auto [entry, inserted] = table.codecs.try_emplace(std::string(serverString), nullptr);
  if (inserted) {
    entry->second = new CRVNCodec(std::string(serverString), numbers[0].value_or(0), numbers[1].value_or(0),
                                  numbers[2].value_or(0));
  }
  return entry->second;
}

CRVNCodecArray CRVNCodec::codecsArrayWithArray(const std::vector<std::string>& serverStrings) {
  CRVNCodecArray codecs;
  for (const auto& text : serverStrings) {
    if (auto* codec = codecWithServerString(text)) codecs.push_back(codec);
  }
  return codecs;
}

CRVNCodecArray CRVNCodec::codecsArrayWithArray(const Array* serverStrings) {
  CRVNCodecArray codecs;
  if (!serverStrings) return codecs;
  for (const auto& element : *serverStrings) {
    const std::string* text = element.asString();
    if (!text) continue;
    if (auto* codec = codecWithServerString(*text)) codecs.push_back(codec);
  }
  return codecs;
}

std::vector<std::string> CRVNCodec::codecStringsArrayWithCodecArray(const CRVNCodecArray& codecs) {
  std::vector<std::string> strings;
  strings.reserve(codecs.size());
  for (const auto* codec : codecs) {
    if (codec) strings.push_back(codec->serverString());
  }
  return strings;
}

bool CRVNCodec::isEqual(std::string_view text) const {
  CRVNLog(this, "FIXME: CODEC AS STRING!!");
  return _serverString == text;
}

}  // namespace crvn
