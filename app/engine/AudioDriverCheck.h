#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/SoundServerState.h"

namespace crvn {

class AudioDriverManager;

// What the windows know of the sound server and the audio driver.
struct AudioDriverState {
  SoundServerState server = SoundServerState::notRunning;
  bool driverInstalled = false;
  bool validDriverInstalled = false;
  // The driver's capture devices (the monitors of its sinks), by name.
  std::vector<std::string> driverDevices;
  // The sound server program installed here, when the server did not answer
  // or none runs.
  std::optional<std::string> serverProgram;
};

// The windows' questions to the sound server about the audio driver, and
// what they have it do: asked on the sound server's queue of the manager,
// and answered on the main queue, so that the windows never wait for a
// server that does not answer. Such a server changes nothing. What a check
// that the server answered found is kept by the manager for the mirroring's
// start (AudioDriverManager::checkedDriverState).
class AudioDriverCheck {
 public:
  static constexpr const char* kClassName = "AudioDriverCheck";

  enum class Step {
    look,         // changes nothing
    addIfAgreed,  // the option is switched on: the driver is added when the user agreed to it before
    addAgain,     // a start with the option on: a driver that the sound server dropped is added again
    install,      // the user agrees to the driver now
  };

  // Takes the step on the manager's sound-server queue, and hands the state
  // after it to `answer` on the main queue.
  static void run(AudioDriverManager& drivers, Step step,
                  std::function<void(const AudioDriverState&)> answer);
  // The step and the state after it, on the calling thread.
  static AudioDriverState take(AudioDriverManager& drivers, Step step);
};

}  // namespace crvn
