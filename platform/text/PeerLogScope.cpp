#include "platform/text/PeerLogScope.h"

#include <memory>
#include <mutex>

namespace crvn {

namespace {

thread_local const PeerLogScope* innermost = nullptr;
thread_local bool threadPeerIsStranger = false;

std::mutex televisionMutex;
std::shared_ptr<const PeerLogScope::TelevisionTest> televisionTest;

bool isThisComputer(std::string_view address) {
  return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

}  // namespace

void PeerLogScope::setTelevisionTest(TelevisionTest test) {
  auto installed = test ? std::make_shared<const TelevisionTest>(std::move(test)) : nullptr;
  std::lock_guard lock(televisionMutex);
  televisionTest = std::move(installed);
}

bool PeerLogScope::isStranger(std::string_view address) {
  if (address.empty() || isThisComputer(address)) return false;
  std::shared_ptr<const TelevisionTest> test;
  {
    std::lock_guard lock(televisionMutex);
    test = televisionTest;
  }
  return !test || !(*test)(address);
}

PeerLogScope::PeerLogScope(std::string_view peerAddress)
    : stranger_(isStranger(peerAddress)), outer_(innermost) {
  innermost = this;
}

PeerLogScope::PeerLogScope(UnknownSender) : stranger_(true), outer_(innermost) { innermost = this; }

PeerLogScope::Carried PeerLogScope::carried() { return {isStrangerAtWork()}; }

PeerLogScope::PeerLogScope(Carried work) : stranger_(work.stranger), outer_(innermost) { innermost = this; }

PeerLogScope::~PeerLogScope() { innermost = outer_; }

void PeerLogScope::setThreadPeer(std::string_view peerAddress) {
  threadPeerIsStranger = isStranger(peerAddress);
}

bool PeerLogScope::isStrangerAtWork() { return innermost ? innermost->stranger_ : threadPeerIsStranger; }

}  // namespace crvn
