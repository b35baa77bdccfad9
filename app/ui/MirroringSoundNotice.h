#pragma once

#include <QLabel>
#include <QString>
#include <memory>

#include "app/engine/MissingSound.h"
#include "app/ui/MainQueueRelay.h"

namespace crvn {

class MirroringEngineControl;

// The mirroring tab's word that the mirroring under way goes on without the
// computer's sound that the user asked for, and why, until the mirroring
// ends or its sound is captured anew (the option ticked again). Hidden
// otherwise. Read by assistive technologies by its text. Main queue only;
// the engine's changes reach it there.
class MirroringSoundNotice final : public QLabel {
 public:
  static constexpr const char* kNotAnsweringText =
      "The TV gets the picture without this computer's sound: the sound server does not answer. Stop the "
      "mirroring and start it again once the sound server answers.";
  static constexpr const char* kNotRunningText =
      "The TV gets the picture without this computer's sound: the sound server is not running. Start it, "
      "then start the mirroring again with the sound option on.";
  static constexpr const char* kOutputUnusableText =
      "The TV gets the picture without this computer's sound: the sound output \"CorvaneTV Audio\" cannot be "
      "used. Stop the mirroring and start it again.";

  MirroringSoundNotice(std::shared_ptr<MirroringEngineControl> engine, QWidget* parent);
  ~MirroringSoundNotice() override;

  // The text for a reason; empty for none.
  static QString textFor(MissingSound why);

 private:
  void refresh();

  std::shared_ptr<MirroringEngineControl> engine_;
  MainQueueRelay relay_;
};

}  // namespace crvn
