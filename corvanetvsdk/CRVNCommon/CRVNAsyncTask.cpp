#include "corvanetvsdk/CRVNCommon/CRVNAsyncTask.h"

#include "corvanetvsdk/CRVNCommon/CRVNCore.h"

namespace crvn {

std::shared_ptr<CRVNAsyncTask> CRVNAsyncTask::init() { return std::shared_ptr<CRVNAsyncTask>(new CRVNAsyncTask()); }

std::shared_ptr<CRVNAsyncTask> CRVNAsyncTask::initWithDelegate(CRVNAsyncTaskDelegate* delegate) {
  auto task = init();
  task->_delegate = delegate;
  return task;
}

std::shared_ptr<CRVNAsyncTask> CRVNAsyncTask::initWithRequesteMethodInvocation(RequestInvocation request,
                                                                               ResponseInvocation response) {
  auto task = init();
  task->_requestMethodInvocation = std::move(request);
  task->_responseMethodInvocation = std::move(response);
  return task;
}

void CRVNAsyncTask::setTaskPhase(int32_t phase) {
  _taskPhase.store(phase);
  if (phase == kTaskPhaseRequestSent)
    CRVNCore::crvnCore().didStartNetworkActivity();
  else if (phase == kTaskPhaseNotStarted || phase == kTaskPhaseFinished)
    CRVNCore::crvnCore().didStopNetworkActivity();
  _runLoop->wake();
}

void CRVNAsyncTask::setTaskPhase(int32_t phase, const std::shared_ptr<DispatchQueue>& onThread) {
  if (!onThread) return;
  onThread->async([self = shared_from_this(), box = CRVNTaskPhaseObject(phase)] { self->setTaskPhaseObject(box); });
}

void CRVNAsyncTask::proceed() {
  _runLoop->adoptCurrentThread();
  while (_taskPhase.load() < kTaskPhaseFinished && !_cancelled.load()) {
    if (_taskPhase.load() == kTaskPhaseNotStarted) {
      // The phase moves to 1 before the request runs, so that a request that
      // completes inside the call is not overwritten and waited for forever.
      setTaskPhase(kTaskPhaseRequestSent);
      if (_requestMethodInvocation) _requestMethodInvocation(*this);
      continue;
    }
    _runLoop->runOnce();
  }
  if (_cancelled.load()) {
    if (_taskPhase.load() == kTaskPhaseRequestSent) setTaskPhase(kTaskPhaseFinished);
    return;
  }
  if (_delegate) _delegate->asyncTask(*this, _result);
}

void CRVNAsyncTask::cancel() {
  _cancelled.store(true);
  _runLoop->wake();
}

void CRVNAsyncTask::finishWithData(const std::optional<Data>& data) {
  if (_responseMethodInvocation) _result = _responseMethodInvocation(data);
  setTaskPhase(kTaskPhaseFinished);
}

}  // namespace crvn
