#include "app/engine/AudioDriverCheck.h"

#include <algorithm>

#include "app/engine/AudioDriverManager.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/audio/AudioSystem.h"

namespace crvn {

namespace {

bool listsTheDriver(const std::vector<AudioSink>& sinks) {
  return std::any_of(sinks.begin(), sinks.end(), [](const AudioSink& sink) {
    return AudioDriverManager::isAudioDeviceCorvaneDriver(sink);
  });
}

}  // namespace

void AudioDriverCheck::run(AudioDriverManager& drivers, Step step,
                           std::function<void(const AudioDriverState&)> answer) {
  drivers.soundServerWork().ask<AudioDriverState>([&drivers, step] { return take(drivers, step); },
                                                  std::move(answer));
}

AudioDriverState AudioDriverCheck::take(AudioDriverManager& drivers, Step step) {
  AudioDriverState state;
  auto sinks = AudioSystem::sinks(&state.server);
  // A server that does not answer the listing is asked nothing more.
  if (sinks && step != Step::look) {
    switch (step) {
      case Step::look:
        break;
      case Step::addIfAgreed:
        drivers.addAudioDriverIfAgreed();
        break;
      case Step::addAgain:
        // The user agreed to the driver when switching the option on; a sound
        // server that restarted since has dropped it.
        if (!listsTheDriver(*sinks)) CRVNLog(&drivers, "The audio driver is missing; add it again");
        drivers.installAudioDriver();
        break;
      case Step::install:
        drivers.installAudioDriverWithConsent();
        break;
    }
    sinks = AudioSystem::sinks(&state.server);
  }
  const auto sources = sinks ? AudioSystem::sources(&state.server) : std::nullopt;
  if (!sources) {
    state.serverProgram = AudioSystem::installedServerProgram();
    return state;
  }
  state.driverInstalled = listsTheDriver(*sinks);
  for (const AudioSource& device : AudioDriverManager::driverCaptureDevices(*sinks, *sources))
    state.driverDevices.push_back(device.name);
  state.validDriverInstalled = state.driverInstalled && drivers.isValidAudioDriverAmong(state.driverDevices);
  drivers.setCheckedDriverState(state);
  return state;
}

}  // namespace crvn
