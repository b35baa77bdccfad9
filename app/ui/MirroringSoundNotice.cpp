#include "app/ui/MirroringSoundNotice.h"

#include "app/engine/MirroringEngineControl.h"
#include "app/engine/MirroringEngineState.h"
#include "app/ui/WidgetText.h"

namespace crvn {

MirroringSoundNotice::MirroringSoundNotice(std::shared_ptr<MirroringEngineControl> engine, QWidget* parent)
    : QLabel(parent), engine_(std::move(engine)) {
  setObjectName(QStringLiteral("mirroringSoundNotice"));
  setAccessibleDescription(QStringLiteral("Sound of the mirroring"));
  setProperty(kEmptyLabelNameProperty, QStringLiteral("Sound of the mirroring: none missing"));
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  if (engine_ && engine_->missingSoundObservable()) {
    engine_->missingSoundObservable()->observe(this, relay_.relay([this] { refresh(); }));
    engine_->currentStateObservable().observe(this, relay_.relay([this] { refresh(); }));
  }
  refresh();
}

MirroringSoundNotice::~MirroringSoundNotice() {
  relay_.invalidate();
  if (engine_ && engine_->missingSoundObservable()) {
    engine_->missingSoundObservable()->removeObserver(this);
    engine_->currentStateObservable().removeObserver(this);
  }
}

QString MirroringSoundNotice::textFor(MissingSound why) {
  switch (why) {
    case MissingSound::serverNotAnswering:
      return QString::fromUtf8(kNotAnsweringText);
    case MissingSound::serverNotRunning:
      return QString::fromUtf8(kNotRunningText);
    case MissingSound::outputUnusable:
      return QString::fromUtf8(kOutputUnusableText);
    case MissingSound::none:
      break;
  }
  return {};
}

void MirroringSoundNotice::refresh() {
  Observable<int32_t>* missing = engine_ ? engine_->missingSoundObservable() : nullptr;
  // A mirroring that ended has no sound to miss.
  const bool running = missing && engine_->currentState() != int(MirroringEngineState::idle);
  const QString text = running ? textFor(MissingSound(missing->get())) : QString();
  showText(this, text);
  setVisible(!text.isEmpty());
}

}  // namespace crvn
