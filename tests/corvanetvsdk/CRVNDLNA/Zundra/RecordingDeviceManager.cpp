#include "tests/corvanetvsdk/CRVNDLNA/Zundra/RecordingDeviceManager.h"

#include "platform/values/Json.h"

namespace crvn::test {

Value RecordingDeviceManager::Sent::json() const { return parseJson(text).value_or(Value()); }

std::shared_ptr<RecordingDeviceManager> RecordingDeviceManager::create() {
  return std::shared_ptr<RecordingDeviceManager>(new RecordingDeviceManager());
}

RecordingDeviceManager::RecordingDeviceManager() : OCDeviceManager(std::make_shared<OCDevice>("127.0.0.1", 8009)) {}

bool RecordingDeviceManager::sendTextMessage(const std::string& message, const std::string& ns,
                                             const std::string& sourceId, const std::string& destinationId) {
  std::lock_guard lock(mutex_);
  sent_.push_back({message, ns, sourceId, destinationId});
  return true;
}

std::vector<RecordingDeviceManager::Sent> RecordingDeviceManager::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void RecordingDeviceManager::clear() {
  std::lock_guard lock(mutex_);
  sent_.clear();
}

void RecordingDeviceManager::establish() {
  workQueue()->sync([this] { didOpen(); });
}

void RecordingDeviceManager::receive(const std::string& bytes) {
  workQueue()->sync([&] { didReceiveBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); });
}

void RecordingDeviceManager::drainWorkQueue() { workQueue()->sync([] {}); }

}  // namespace crvn::test
