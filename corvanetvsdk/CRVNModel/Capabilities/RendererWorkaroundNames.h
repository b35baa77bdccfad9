#pragma once

#include <array>

namespace crvn {

// The workarounds that the renderer engine, the UPnP action layer and the
// streaming server test, in this order. "AlternateContentFeaturesForMP4" and
// "ToshibaSpecificContentFeatures" are tested by their text where used; a
// document may name others, which stay in the record and switch nothing.
inline constexpr std::array<const char*, 27> RendererWorkaroundNames = {
    "XBMCPictureDisplayBug",
    "UseGetMediaInfoMetadata",
    "ShoutcastNoDirect",
    "DontSendMetadata",
    "UnescapeURLInDidl",
    "AlwaysProxyYouTube",
    "RestartProxyOnTransitioning",
    "DontStopWhenAlreadyStopped",
    "AlwaysProxyShoutCast",
    "VolumeZeroFail",
    "BrokenGetPositionInfo",
    "LimitedSonyTV",
    "CurrentlyInUse",
    "HasSambaServer",
    "NoPNGSupport",
    "JPEGSubsampling",
    "MuteNotOffSonyTV",
    "CheckHTTPServerDLNASupport",
    "NoSemicolonInProtocolInfo",
    "BrokenRelCountPhilipsTV",
    "NoID3TagPhilipsTV",
    "LimitedPhilipsTV",
    "InitWithMp4",
    "FakeSizePanasonicTV",
    "NoHTTPS",
    "ShortenURL",
    "DelayAfterStoppingImage",
};

}  // namespace crvn
