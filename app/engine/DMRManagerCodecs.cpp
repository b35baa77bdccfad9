// DMRManager: which media files the current device may play.
#include <initializer_list>

#include "app/engine/DMRManager.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

constexpr float kHighFPS = 30.1f;

bool isOneOf(int32_t codec, std::initializer_list<int32_t> codecs) {
  for (int32_t c : codecs)
    if (c == codec) return true;
  return false;
}

bool isSamsungAlias(const std::string& alias) {
  return alias == "SamsungTV" || alias == "SamsungTVNative" || alias == "SamsungTVNative_Manual";
}

bool isLGAlias(const std::string& alias) { return alias == "LGDLNATV" || alias == "LGTVNative"; }

// The three columns of the codec table.
enum class Column { OtherAlias, LGWithVersion, LGWithoutVersion };

class CodecDecision {
 public:
  CodecDecision(const DMRManager* manager, int32_t codec, std::string alias, double version)
      : manager(manager), codec(codec), alias(std::move(alias)), version(version) {}

  bool answer(Column column) const {
    const bool lg = column != Column::OtherAlias;
    if (isOneOf(codec, {2, 13, 14})) return true;
    if (isOneOf(codec, {1, 4, 5, 10, 16, 17, 18, 19, 20})) return lineA() || lg;
    if (isOneOf(codec, {3, 7, 9})) return lineS() && !lg;
    if (codec == 8) {
      if (column == Column::LGWithoutVersion) return true;
      return lineS() && !lg;
    }
    if (isOneOf(codec, {21, 22, 23})) return lineL() && lg;
    if (codec == 6) return lg || (alias != "CAST" && alias != "CASTGoogle" && alias != "ARCELIK");
    if (codec == 15) return lg || (alias != "CAST" && alias != "CASTGoogle");
    if (codec == 11 && column == Column::LGWithoutVersion) return true;
    if (isOneOf(codec, {12, 24}) && column == Column::LGWithVersion) return lineW();
    return lineU();
  }

 private:
  bool lineA() const {
    log("SamsungTV and LGTV specific supported codec %d DeviceAlias : %s ");
    return isSamsungAlias(alias) || isLGAlias(alias);
  }
  bool lineS() const {
    log("SamsungTV specific supported codec %d DeviceAlias : %s ");
    return isSamsungAlias(alias);
  }
  bool lineL() const {
    log("LGTV specific supported codec %d DeviceAlias : %s ");
    return isLGAlias(alias);
  }
  bool lineW() const {
    CRVNLog(manager, format("LG TV : Supported webOS version : %f and codec %d combination", version, codec));
    return true;
  }
  bool lineU() const {
    CRVNLog(manager, format("ERROR: Unknown codec %d", codec));
    return false;
  }
  void log(const char* line) const {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    CRVNLog(manager, format(line, codec, alias.c_str()));
#pragma GCC diagnostic pop
  }

  const DMRManager* manager;
  const int32_t codec;
  const std::string alias;
  const double version;
};

}  // namespace

bool DMRManager::doesCurrentDeviceSupportCodec(int32_t codec, float andFPS, int32_t andHeight) {
  const float fps = andFPS;
  const int32_t height = andHeight;
  CRVNLog(this, format("doesCurrentDeviceSupportCodec: codec : %d fps : %f , streamHeight : %d", codec,
                       double(fps), height));
  const Device device = currentDevice();
  if (!device) {
    CRVNLog(this, format("ERROR: No %s when defining supported media codecs!", "current device"));
    return false;
  }
  const std::optional<std::string> deviceAlias = device->alias();
  if (!deviceAlias) {
    CRVNLog(this, format("ERROR: No %s when defining supported media codecs!", "current device alias"));
    return false;
  }
  const std::string& alias = *deviceAlias;
  if (fps > kHighFPS) {
    if (alias == "SharpTV") {
      CRVNLog(this, format("Reject a high-FPS file with FPS of %f", double(fps)));
      return false;
    }
    if (height > 720 && isSamsungAlias(alias) &&
        device->productCap().value_or("").find("Y2013") != std::string::npos) {
      CRVNLog(
          this,
          format("Samsung 2013 TV : Reject a high-FPS and high-Resolution file with FPS of %f and hieght %d",
                 double(fps), height));
      return false;
    }
  }
  if (isLGAlias(alias) && device->respondsTo(CRVNPlayerPresentationMember::getDeviceOSVersion)) {
    const double v = device->getDeviceOSVersion();
    CRVNLog(this, format("LG TV : WebOS version : %f", v));
    if (height > 1080 && (fps > kHighFPS || v < 3.0)) {
      CRVNLog(this,
              format("LG TV :Video Frame Rate is unsupported for this 4k video file, fps : %f", double(fps)));
      return false;
    }
    if ((codec == 3 && v >= 3.0) || (codec == 11 && v < 3.0) || (codec == 9 && v >= 4.0)) {
      CRVNLog(this, format("LG TV : Supported webOS version : %f and codec %d combination", v, codec));
      return true;
    }
    return CodecDecision(this, codec, alias, v).answer(Column::LGWithVersion);
  }
  if (isLGAlias(alias)) {
    if (height > 1080) {
      CRVNLog(this, " LG TV : non-WebOS 4k video playback is not supported");
      return false;
    }
    return CodecDecision(this, codec, alias, 0).answer(Column::LGWithoutVersion);
  }
  return CodecDecision(this, codec, alias, 0).answer(Column::OtherAlias);
}

}  // namespace crvn
