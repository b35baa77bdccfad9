#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererSequences.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "platform/text/Format.h"

namespace crvn {

CRVNRendererSequences::CRVNRendererSequences(Dict sequences, Dict sequenceDescriptions)
    : _sequences(std::move(sequences)), _sequenceDescriptions(std::move(sequenceDescriptions)) {}

std::string CRVNRendererSequences::mediaWordForType(CRVNMediaType type) {
  switch (type) {
    case CRVNMediaType::Video:
    case CRVNMediaType::VideoStream:
      return "Video";
    case CRVNMediaType::Audio:
    case CRVNMediaType::AudioStream:
      return "Audio";
    case CRVNMediaType::Photo:
      return "Image";
    default:
      return "";
  }
}

std::optional<CRVNRendererSequences::ActionWords> CRVNRendererSequences::descriptionNamed(
    const Value& name) const {
  const std::string* text = name.asString();
  if (!text) return std::nullopt;
  const Value* description = _sequenceDescriptions.find(*text);
  const Array* words = description ? description->asArray() : nullptr;
  if (!words) return std::nullopt;
  ActionWords result;
  for (const Value& word : *words)
    if (const std::string* w = word.asString()) result.push_back(*w);
  return result;
}

std::optional<CRVNRendererSequences::ActionWords> CRVNRendererSequences::defaultSequence() const {
  const Value* name = _sequences.find("Default");
  return name ? descriptionNamed(*name) : std::nullopt;
}

std::optional<CRVNRendererSequences::ActionWords> CRVNRendererSequences::resetSequence() const {
  const Value* name = _sequences.find("Reset");
  return name ? descriptionNamed(*name) : defaultSequence();
}

std::optional<CRVNRendererSequences::ActionWords> CRVNRendererSequences::sequenceForTransition(
    CRVNMediaType currentType, CRVNTransportState state, CRVNMediaType requestedType) const {
  std::string current =
      (state == CRVNTransportState::Paused ? "Paused" : "Playing") + mediaWordForType(currentType);
  std::string requested = mediaWordForType(requestedType);
  CRVNLog(this, format("Current MediaItem type: %s, Requested MediaItem type: %s", current.c_str(),
                       requested.c_str()));
  const Value* entry = _sequences.find(current);
  const Value* name = entry && entry->asDict() ? entry->asDict()->find(requested) : nullptr;
  if (auto sequence = name ? descriptionNamed(*name) : std::nullopt) return sequence;
  return defaultSequence();
}

std::optional<CRVNRendererSequences::ActionWords> CRVNRendererSequences::sequenceForTransitionFromMediaItem(
    const CRVNMediaItem* current, CRVNTransportState state, const CRVNMediaItem* requested) const {
  return sequenceForTransition(current ? current->mediaType() : CRVNMediaType::Unknown, state,
                               requested ? requested->mediaType() : CRVNMediaType::Unknown);
}

}  // namespace crvn
