#pragma once

#include <memory>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNAsyncTask.h"
#include "platform/net/HttpClient.h"

namespace crvn {

// A task whose request is one URL transfer: the bytes received are gathered
// and, when the transfer ends, handed to the response operation, whose
// return value becomes the result. A failed transfer hands over none.
class CRVNURLRequestTask : public CRVNAsyncTask {
 public:
  static constexpr const char* kClassName = "CRVNURLRequestTask";

  static std::shared_ptr<CRVNURLRequestTask> initWithRequesteMethodInvocation(RequestInvocation request,
                                                                              ResponseInvocation response);

  // Starts the transfer; its callbacks below arrive on the task's run loop.
  // Called by the request operation.
  void connectionWithRequest(HttpRequest request);

  // The transfer's callbacks.
  void connectionDidReceiveData(const Data& data);
  void connectionDidFinishLoading();
  void connectionDidFailWithError(const std::string& error);

 private:
  CRVNURLRequestTask() = default;
  std::optional<Data> _connectionData;
};

}  // namespace crvn
