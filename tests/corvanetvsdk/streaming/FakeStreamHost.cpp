#include "tests/corvanetvsdk/streaming/FakeStreamHost.h"

namespace crvn::test {

bool FakeCMAFDelegate::respondsTo(CorvaneTVDelegateMember member) const {
  if (member == CorvaneTVDelegateMember::readCMAFFragmentsOfMaxLength) return answersCMAF;
  if (member == CorvaneTVDelegateMember::isIdle) return answersIsIdle;
  if (member == CorvaneTVDelegateMember::startNewCMAFStream) return answersCMAF;
  return false;
}

void FakeCMAFDelegate::readCMAFFragmentsOfMaxLength(uint64_t, CMAFCompletion completion) {
  std::optional<Fragment> next;
  {
    std::lock_guard lock(mutex_);
    ++pulls_;
    pulled_.notify_all();
    size_t& position = positions_[std::this_thread::get_id()];
    const size_t index = position++;
    if (index < script.size()) {
      next = script[index];
    } else if (loop && !script.empty()) {
      next = script[index % script.size()];
      next->sequenceNumber += int64_t(index / script.size() * script.size());
    } else {
      held_.push_back(std::move(completion));
      return;
    }
  }
  completion(next->bytes, next->startCTS, next->duration, next->sequenceNumber, next->flags);
}

bool FakeCMAFDelegate::waitForPulls(size_t count) {
  std::unique_lock lock(mutex_);
  return pulled_.wait_for(lock, std::chrono::seconds(10), [&] { return pulls_ >= count; });
}

void FakeCMAFDelegate::releaseHeld(const Fragment& fragment) {
  std::vector<CMAFCompletion> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
  }
  for (auto& completion : held)
    completion(fragment.bytes, fragment.startCTS, fragment.duration, fragment.sequenceNumber, fragment.flags);
}

size_t FakeCMAFDelegate::pulls() {
  std::lock_guard lock(mutex_);
  return pulls_;
}

std::optional<CRVNStreamDevice> FakeStreamHost::rendererDeviceWithHost(const std::string& host) {
  const auto found = devices.find(host);
  if (found == devices.end()) return std::nullopt;
  return found->second;
}

std::string FakeStreamHost::mappedPath(const std::string& path, const CRVNStreamDevice* device) {
  // An ExtensionMappings entry "mov" -> "mp4" for the alias "MovTV".
  if (device && device->alias == "MovTV" && path.size() > 4 && path.substr(path.size() - 4) == ".mov")
    return path + ".mp4";
  return path;
}

}  // namespace crvn::test
