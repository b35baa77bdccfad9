#include "corvanetvsdk/streaming/CRVNScreenStreamReader.h"

#include "corvanetvsdk/streaming/CRVNStreamHost.h"

namespace crvn {

CRVNScreenStreamReader::CRVNScreenStreamReader(std::weak_ptr<CRVNHLSClientContext> clientContext)
    : clientContext_(std::move(clientContext)) {}

void CRVNScreenStreamReader::readDataOfLength(uint64_t length,
                                              const CorvaneTVDelegate::DataCompletion& completion) {
  CorvaneTVDelegate* delegate = CRVNStreamHost::current()->delegate();
  if (delegate && delegate->respondsTo(CorvaneTVDelegateMember::readDataOfLength))
    delegate->readDataOfLength(length, completion);
}

void CRVNScreenStreamReader::resetStream() {
  CorvaneTVDelegate* delegate = CRVNStreamHost::current()->delegate();
  if (delegate && delegate->respondsTo(CorvaneTVDelegateMember::resetStream)) delegate->resetStream();
}

bool CRVNScreenStreamReader::isIdle() {
  CorvaneTVDelegate* delegate = CRVNStreamHost::current()->delegate();
  return delegate && delegate->respondsTo(CorvaneTVDelegateMember::isIdle) && delegate->isIdle();
}

}  // namespace crvn
