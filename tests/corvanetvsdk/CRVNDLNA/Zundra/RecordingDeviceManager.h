#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManager.h"
#include "platform/values/Value.h"

namespace crvn::test {

// A device manager without a connection that records what its channels send.
class RecordingDeviceManager : public OCDeviceManager {
 public:
  struct Sent {
    std::string text, ns, sourceId, destinationId;
    Value json() const;
  };

  static std::shared_ptr<RecordingDeviceManager> create();

  bool sendTextMessage(const std::string& message, const std::string& ns, const std::string& sourceId,
                       const std::string& destinationId) override;
  using OCDeviceManager::sendTextMessage;
  std::vector<Sent> sent() const;
  void clear();
  // Declares the connection established, as the open stream does.
  void establish();
  // Hands stream bytes to the receiving step, on the work queue.
  void receive(const std::string& bytes);
  // Runs what the work queue holds so far.
  void drainWorkQueue();

 private:
  RecordingDeviceManager();
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
};

}  // namespace crvn::test
