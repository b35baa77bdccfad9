#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNTransportState.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaType.h"
#include "platform/values/Value.h"

namespace crvn {

class CRVNMediaItem;

// Which UPnP action sequence to send when a new item is started while the
// renderer plays or is paused. Immutable; safe on any thread.
class CRVNRendererSequences {
 public:
  static constexpr const char* kClassName = "CRVNRendererSequences";
  using ActionWords = std::vector<std::string>;  // "Stop", "Reset", "SetURI", "Play"

  // The alias's "RendererSequences" entry and the document's "SequenceDescriptions".
  CRVNRendererSequences(Dict sequences, Dict sequenceDescriptions);

  // The sequence for starting `requested` while `current` is in `state`; the
  // default sequence when the document names none. Either item may be absent
  // (its media word is then empty).
  std::optional<ActionWords> sequenceForTransitionFromMediaItem(const CRVNMediaItem* current,
                                                                CRVNTransportState state,
                                                                const CRVNMediaItem* requested) const;
  std::optional<ActionWords> sequenceForTransition(CRVNMediaType currentType, CRVNTransportState state,
                                                   CRVNMediaType requestedType) const;
  // The description named by "Default"; none when either is missing.
  std::optional<ActionWords> defaultSequence() const;
  // The description named by "Reset", else the default sequence.
  std::optional<ActionWords> resetSequence() const;

  const Dict& sequences() const { return _sequences; }
  const Dict& sequenceDescriptions() const { return _sequenceDescriptions; }

  // "Video" for 1 and 257, "Audio" for 2 and 258, "Image" for 4, else "".
  static std::string mediaWordForType(CRVNMediaType type);

 private:
  std::optional<ActionWords> descriptionNamed(const Value& name) const;

  Dict _sequences;
  Dict _sequenceDescriptions;
};

}  // namespace crvn
