#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/values/Value.h"

namespace crvn {

class CRVNCodec;

// One way to fetch a media item: its URI and the technical data of a DIDL
// res. A fresh resource holds zero, nil or NO everywhere.
class CRVNMediaItemResource {
 public:
  static constexpr const char* kClassName = "CRVNMediaItemResource";

  CRVNMediaItemResource() = default;
  // A copy of every field except `formatID`, which starts at 0 in the copy.
  CRVNMediaItemResource(const CRVNMediaItemResource& other);
  CRVNMediaItemResource& operator=(const CRVNMediaItemResource&) = delete;

  // The keyed archive form (a dictionary for a property list), and back;
  // nullptr for an archive that is malformed.
  Value encodeWithCoder() const;
  static std::shared_ptr<CRVNMediaItemResource> initWithCoder(const Value& archive);

  // Stored unchanged, no percent-encoding.
  const std::optional<std::string>& uri() const { return _uri; }
  void setUri(std::optional<std::string> uri) { _uri = std::move(uri); }
  // Whole seconds; 0 or less means none.
  int64_t duration() const { return _duration; }
  void setDuration(int64_t duration) { _duration = duration; }
  int64_t size() const { return _size; }
  void setSize(int64_t size) { _size = size; }
  int64_t resourceSize() const { return _size; }
  const std::optional<std::string>& protection() const { return _protection; }
  void setProtection(std::optional<std::string> protection) { _protection = std::move(protection); }
  int64_t bitrate() const { return _bitrate; }
  void setBitrate(int64_t bitrate) { _bitrate = bitrate; }
  int64_t bitsPerSample() const { return _bitsPerSample; }
  void setBitsPerSample(int64_t bitsPerSample) { _bitsPerSample = bitsPerSample; }
  int64_t sampleFrequency() const { return _sampleFrequency; }
  void setSampleFrequency(int64_t sampleFrequency) { _sampleFrequency = sampleFrequency; }
  int64_t nbAudioChannels() const { return _nbAudioChannels; }
  void setNbAudioChannels(int64_t nbAudioChannels) { _nbAudioChannels = nbAudioChannels; }
  const std::optional<std::string>& resolution() const { return _resolution; }
  void setResolution(std::optional<std::string> resolution) { _resolution = std::move(resolution); }
  int64_t width() const { return _width; }
  void setWidth(int64_t width) { _width = width; }
  int64_t height() const { return _height; }
  void setHeight(int64_t height) { _height = height; }
  int64_t colorDepth() const { return _colorDepth; }
  void setColorDepth(int64_t colorDepth) { _colorDepth = colorDepth; }
  // Codecs are shared instances that live for the process.
  const CRVNCodec* codec() const { return _codec; }
  void setCodec(const CRVNCodec* codec) { _codec = codec; }
  // A server string such as "1/2/3"; one that does not parse leaves no codec.
  void setCodec(std::string_view serverString);
  const std::optional<std::string>& mimeType() const { return _mimeType; }
  void setMimeType(std::optional<std::string> mimeType) { _mimeType = std::move(mimeType); }
  // The four fields of the protocolInfo: protocol, mask, content type, extra.
  const std::optional<std::string>& protocol() const { return _protocol; }
  void setProtocol(std::optional<std::string> protocol) { _protocol = std::move(protocol); }
  const std::optional<std::string>& mask() const { return _mask; }
  void setMask(std::optional<std::string> mask) { _mask = std::move(mask); }
  const std::optional<std::string>& contentType() const { return _contentType; }
  void setContentType(std::optional<std::string> contentType) { _contentType = std::move(contentType); }
  const std::optional<std::string>& extra() const { return _extra; }
  void setExtra(std::optional<std::string> extra) { _extra = std::move(extra); }
  // DLNA profile name, or a whole fourth protocolInfo field when forced.
  const std::optional<std::string>& DLNA_PN() const { return _DLNA_PN; }
  void setDLNA_PN(std::optional<std::string> dlnaPN) { _DLNA_PN = std::move(dlnaPN); }
  uint64_t formatID() const { return _formatID; }
  void setFormatID(uint64_t formatID) { _formatID = formatID; }
  bool isHLSProxy() const { return _isHLSProxy; }
  void setIsHLSProxy(bool isHLSProxy) { _isHLSProxy = isHLSProxy; }

 private:
  std::optional<std::string> _uri;
  int64_t _duration = 0;
  int64_t _size = 0;
  std::optional<std::string> _protection;
  int64_t _bitrate = 0;
  int64_t _bitsPerSample = 0;
  int64_t _sampleFrequency = 0;
  int64_t _nbAudioChannels = 0;
  std::optional<std::string> _resolution;
  int64_t _width = 0;
  int64_t _height = 0;
  int64_t _colorDepth = 0;
  const CRVNCodec* _codec = nullptr;
  std::optional<std::string> _mimeType;
  std::optional<std::string> _protocol;
  std::optional<std::string> _mask;
  std::optional<std::string> _contentType;
  std::optional<std::string> _extra;
  std::optional<std::string> _DLNA_PN;
  uint64_t _formatID = 0;
  bool _isHLSProxy = false;
};

}  // namespace crvn
