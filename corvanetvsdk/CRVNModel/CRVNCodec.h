#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNPlayerDevice.h"

namespace crvn {

// One playable format: video codec, audio codec and container numbers as the
// device-description service writes them, "video/audio/container". There is
// exactly one instance per server string for the life of the process, so
// codecs compare by identity and pointers to them never dangle.
class CRVNCodec {
 public:
  static constexpr const char* kClassName = "CRVNCodec";

  // The shared instance of the text, or nullptr (logged) when it does not parse.
  // Safe to call from any thread.
  static const CRVNCodec* codecWithServerString(std::string_view serverString);
  // The codecs of the texts, in order, leaving out those that do not parse.
  static CRVNCodecArray codecsArrayWithArray(const std::vector<std::string>& serverStrings);
  // Same, for a list read from a property list; elements that are no text are left out.
  static CRVNCodecArray codecsArrayWithArray(const Array* serverStrings);
  static std::vector<std::string> codecStringsArrayWithCodecArray(const CRVNCodecArray& codecs);

  uint64_t hash() const { return _hash; }
  const std::string& serverString() const { return _serverString; }
  const std::string& description() const { return _serverString; }
  int64_t videoCodec() const { return _videoCodec; }
  int64_t audioCodec() const { return _audioCodec; }
  int64_t container() const { return _container; }

  bool isEqual(const CRVNCodec* other) const { return other == this; }
  // Equal when the server string is the text; logged, since callers should hold codecs.
  bool isEqual(std::string_view text) const;

  CRVNCodec(const CRVNCodec&) = delete;
  CRVNCodec& operator=(const CRVNCodec&) = delete;

 private:
  CRVNCodec(std::string serverString, int64_t videoCodec, int64_t audioCodec, int64_t container);

  uint64_t _hash;
  std::string _serverString;
  int64_t _videoCodec;
  int64_t _audioCodec;
  int64_t _container;
};

}  // namespace crvn
