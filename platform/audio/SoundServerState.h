#pragma once

namespace crvn {

// How the sound server took a call.
enum class SoundServerState {
  running,       // it answered
  notRunning,    // nothing took the connection (no server, or it ended)
  notAnswering,  // it took the connection and did not answer in time (stopped, hung or overloaded)
};

}  // namespace crvn
