#include "corvanetvsdk/CRVNCommon/CRVNURLRequestTask.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

std::shared_ptr<CRVNURLRequestTask> CRVNURLRequestTask::initWithRequesteMethodInvocation(
    RequestInvocation request, ResponseInvocation response) {
  std::shared_ptr<CRVNURLRequestTask> task(new CRVNURLRequestTask());
  task->setRequestMethodInvocation(std::move(request));
  task->setResponseMethodInvocation(std::move(response));
  return task;
}

void CRVNURLRequestTask::connectionWithRequest(HttpRequest request) {
  std::weak_ptr<CRVNURLRequestTask> weakTask = std::static_pointer_cast<CRVNURLRequestTask>(shared_from_this());
  std::weak_ptr<CRVNTaskRunLoop> weakLoop = runLoop();
  HttpClient::performAsync(std::move(request), [weakTask, weakLoop](HttpResponse response) {
    auto loop = weakLoop.lock();
    if (!loop) return;
    loop->async([weakTask, response = std::move(response)] {
      auto task = weakTask.lock();
      if (!task) return;
      if (!response.transportOk()) {
        task->connectionDidFailWithError(response.error);
        return;
      }
      if (!response.body.empty()) task->connectionDidReceiveData(Data(response.body.begin(), response.body.end()));
      task->connectionDidFinishLoading();
    });
  });
}

void CRVNURLRequestTask::connectionDidReceiveData(const Data& data) {
  if (!_connectionData) {
    _connectionData.emplace();
    _connectionData->reserve(data.size());
  }
  _connectionData->insert(_connectionData->end(), data.begin(), data.end());
}

void CRVNURLRequestTask::connectionDidFinishLoading() { finishWithData(_connectionData); }

void CRVNURLRequestTask::connectionDidFailWithError(const std::string& error) {
  CRVNLog(this, format("REQUEST ERROR: %s", error.c_str()));
  _connectionData.reset();
  connectionDidFinishLoading();
}

}  // namespace crvn
