#include "corvanetvsdk/tvapps/OONTSStreamer.h"

#include "corvanetvsdk/streaming/CRVNStreamHost.h"

namespace crvn {

std::shared_ptr<OONTSStreamer> OONTSStreamer::initWithDelegate(std::weak_ptr<RAZDeviceDelegate> delegate,
                                                               std::string peer) {
  return std::shared_ptr<OONTSStreamer>(new OONTSStreamer(std::move(delegate), std::move(peer)));
}

CorvaneTVDelegate* OONTSStreamer::pullingHost() const {
  CorvaneTVDelegate* host = CRVNStreamHost::current()->delegate();
  return host && host->respondsTo(CorvaneTVDelegateMember::readDataOfLength) ? host : nullptr;
}

bool OONTSStreamer::pullOnce(std::function<void(Data)> completion) {
  CorvaneTVDelegate* host = pullingHost();
  if (!host) return false;
  host->readDataOfLength(kMaxPullLength, [completion = std::move(completion)](Data data, bool) {
    completion(std::move(data));
  });
  return true;
}

}  // namespace crvn
