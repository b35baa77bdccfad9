#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/SoundServerState.h"

namespace crvn {

// One output device (a PulseAudio sink).
struct AudioSink {
  std::string name;         // stable identifier
  std::string description;  // the name shown to the user ("CorvaneTV Audio")
  uint32_t index = 0;       // not stable across restarts of the sound server
  std::string monitorSourceName;
  bool mute = false;
  double volume = 0.0;                // average channel volume, 1.0 = 100 %
  uint32_t ownerModule = UINT32_MAX;  // the module that made the sink; UINT32_MAX when none
};

// One capture device (a PulseAudio source).
struct AudioSource {
  std::string name;  // stable identifier ("uniqueID")
  std::string description;
  // The sink this source monitors; empty for a real input (a microphone).
  std::string monitorOfSinkName;
  bool mute = false;
  double volume = 0.0;
};

// The system sound through PulseAudio (and PipeWire's PulseAudio server).
// Each call opens its own connection and waits at most a few seconds, on the
// main thread a second at most; none is opened while the server is silent
// (see SoundServerSilence). A failure (no server, time-out, refused)
// answers none or false.
class AudioSystem {
 public:
  // From now on each call waits at most `limit`, one under way included, and
  // once one has waited that long in vain the later ones fail at once (the
  // program quits); none lifts the limit and forgets a server that went
  // silent. Any thread.
  static void limitWaits(std::optional<std::chrono::milliseconds> limit);
  // The output devices; `state` (when given) tells how the server took the
  // call: a failure says whether no server runs or it did not answer.
  static std::optional<std::vector<AudioSink>> sinks(SoundServerState* state = nullptr);
  static std::optional<std::vector<AudioSource>> sources(SoundServerState* state = nullptr);
  // How the server takes a call now: it waits a second at most, and not for
  // a server known to be silent.
  static SoundServerState serverState();
  static std::optional<std::string> defaultSinkName();
  // Makes the sink the default output and moves every playing stream to it.
  static bool setDefaultSink(const std::string& sinkName);
  static bool setSinkMute(const std::string& sinkName, bool mute);
  static bool setSourceMute(const std::string& sourceName, bool mute);
  static bool setSinkVolume(const std::string& sinkName, double volume);
  static bool setSourceVolume(const std::string& sourceName, double volume);
  // Loads a null sink (module-null-sink) with that name and description;
  // answers the module index.
  static std::optional<uint32_t> loadNullSink(const std::string& sinkName, const std::string& description);
  // Unloads a module by its index (a sink it made goes with it).
  static bool unloadModule(uint32_t moduleIndex);
  // The sound server program installed here, whether it runs or not: the
  // first of "pipewire-pulse" and "pulseaudio" found as an executable on
  // $PATH; none when neither is. Opens no connection.
  static std::optional<std::string> installedServerProgram();
};

}  // namespace crvn
