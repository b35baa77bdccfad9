#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemResource.h"

#include "corvanetvsdk/CRVNModel/CRVNCodec.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNKeyedArchiver.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNKeyedUnarchiver.h"

namespace crvn {

CRVNMediaItemResource::CRVNMediaItemResource(const CRVNMediaItemResource& other)
    : _uri(other._uri),
      _duration(other._duration),
      _size(other._size),
      _protection(other._protection),
      _bitrate(other._bitrate),
      _bitsPerSample(other._bitsPerSample),
      _sampleFrequency(other._sampleFrequency),
      _nbAudioChannels(other._nbAudioChannels),
      _resolution(other._resolution),
      _width(other._width),
      _height(other._height),
      _colorDepth(other._colorDepth),
      _codec(other._codec),
      _mimeType(other._mimeType),
      _protocol(other._protocol),
      _mask(other._mask),
      _contentType(other._contentType),
      _extra(other._extra),
      _DLNA_PN(other._DLNA_PN),
      _formatID(0),
      _isHLSProxy(other._isHLSProxy) {}

void CRVNMediaItemResource::setCodec(std::string_view serverString) {
  _codec = CRVNCodec::codecWithServerString(serverString);
}

Value CRVNMediaItemResource::encodeWithCoder() const {
  CRVNKeyedArchiver coder;
  coder.encodeObject("uriKey", _uri);
  coder.encodeInt64("durationKey", _duration);
  coder.encodeInt64("sizeKey", _size);
  coder.encodeObject("protectionKey", _protection);
  coder.encodeInt64("bitrateKey", _bitrate);
  coder.encodeInt64("_bitsPerSampleKey", _bitsPerSample);
  coder.encodeInt64("sampleFrequencyKey", _sampleFrequency);
  coder.encodeInt64("nbAudioChannelsKey", _nbAudioChannels);
  coder.encodeObject("resolutionKey", _resolution);
  coder.encodeInt64("widthKey", _width);
  coder.encodeInt64("heightKey", _height);
  coder.encodeInt64("colorDepthKey", _colorDepth);
  if (_codec) coder.encodeObject("codecKey", Value(_codec->serverString()));
  coder.encodeObject("mimeTypeKey", _mimeType);
  coder.encodeObject("protocolKey", _protocol);
  coder.encodeObject("maskKey", _mask);
  coder.encodeObject("contentTypehKey", _contentType);
  coder.encodeObject("extraKey", _extra);
  coder.encodeObject("DLNA_PNKey", _DLNA_PN);
  coder.encodeBool("isHLSProxyKey", _isHLSProxy);
  return coder.archive();
}

std::shared_ptr<CRVNMediaItemResource> CRVNMediaItemResource::initWithCoder(const Value& archive) {
  CRVNKeyedUnarchiver coder(archive);
  auto resource = std::make_shared<CRVNMediaItemResource>();
  resource->setUri(coder.decodeString("uriKey"));
  resource->_duration = coder.decodeInt64("durationKey");
  resource->_size = coder.decodeInt64("sizeKey");
  resource->_protection = coder.decodeString("protectionKey");
  resource->_bitrate = coder.decodeInt64("bitrateKey");
  resource->_bitsPerSample = coder.decodeInt64("_bitsPerSampleKey");
  resource->_sampleFrequency = coder.decodeInt64("sampleFrequencyKey");
  resource->_nbAudioChannels = coder.decodeInt64("nbAudioChannelsKey");
  resource->_resolution = coder.decodeString("resolutionKey");
  resource->_width = coder.decodeInt64("widthKey");
  resource->_height = coder.decodeInt64("heightKey");
  resource->_colorDepth = coder.decodeInt64("colorDepthKey");
  if (auto codec = coder.decodeString("codecKey")) resource->setCodec(*codec);
  resource->_mimeType = coder.decodeString("mimeTypeKey");
  resource->_protocol = coder.decodeString("protocolKey");
  resource->_mask = coder.decodeString("maskKey");
  resource->_contentType = coder.decodeString("contentTypehKey");
  resource->_extra = coder.decodeString("extraKey");
  resource->_DLNA_PN = coder.decodeString("DLNA_PNKey");
  resource->_isHLSProxy = coder.decodeBool("isHLSProxyKey");
  return coder.isMalformed() ? nullptr : resource;
}

}  // namespace crvn
