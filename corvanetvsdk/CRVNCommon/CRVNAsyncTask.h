#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "corvanetvsdk/CRVNCommon/CRVNAsyncTaskDelegate.h"
#include "corvanetvsdk/CRVNCommon/CRVNTaskPhaseObject.h"
#include "corvanetvsdk/CRVNCommon/CRVNTaskRunLoop.h"
#include "platform/values/Value.h"

namespace crvn {

// Turns an asynchronous request into a blocking step: proceed() calls the
// request operation, then turns the task's run loop on the calling thread
// until the request reports completion (phase 2), and hands the result to
// the delegate. While a task is in phase 1 it counts as one network activity.
// A task is used once.
class CRVNAsyncTask : public std::enable_shared_from_this<CRVNAsyncTask> {
 public:
  static constexpr const char* kClassName = "CRVNAsyncTask";
  enum : int32_t { kTaskPhaseNotStarted = 0, kTaskPhaseRequestSent = 1, kTaskPhaseFinished = 2 };

  // Starts the request; the task itself is its last argument. The request
  // reports completion on the task's run loop (or with setTaskPhase from
  // another thread).
  using RequestInvocation = std::function<void(CRVNAsyncTask& task)>;
  // Turns the received bytes (none after a failure) into the result.
  using ResponseInvocation = std::function<Value(const std::optional<Data>& data)>;

  static std::shared_ptr<CRVNAsyncTask> init();
  static std::shared_ptr<CRVNAsyncTask> initWithDelegate(CRVNAsyncTaskDelegate* delegate);
  static std::shared_ptr<CRVNAsyncTask> initWithRequesteMethodInvocation(RequestInvocation request,
                                                                         ResponseInvocation response = {});
  // A task whose request calls target->*request(arguments..., task) and whose
  // response calls target->*response(data).
  template <class Target, class Request, class Response, class... Arguments>
    requires std::is_member_function_pointer_v<Response>
  static std::shared_ptr<CRVNAsyncTask> TaskWithRequestSelector(Request request, Response response, Target target,
                                                                Arguments... arguments) {
    return initWithRequesteMethodInvocation(
        [=](CRVNAsyncTask& task) { std::invoke(request, target, arguments..., task); },
        [=](const std::optional<Data>& data) { return Value(std::invoke(response, target, data)); });
  }
  template <class Target, class Request, class... Arguments>
    requires(!std::is_member_function_pointer_v<Target>)
  static std::shared_ptr<CRVNAsyncTask> TaskWithRequestSelector(Request request, Target target,
                                                                Arguments... arguments) {
    return initWithRequesteMethodInvocation(
        [=](CRVNAsyncTask& task) { std::invoke(request, target, arguments..., task); });
  }

  virtual ~CRVNAsyncTask() = default;
  CRVNAsyncTask(const CRVNAsyncTask&) = delete;
  CRVNAsyncTask& operator=(const CRVNAsyncTask&) = delete;

  void setRequestMethodInvocation(RequestInvocation request) { _requestMethodInvocation = std::move(request); }
  void setResponseMethodInvocation(ResponseInvocation response) { _responseMethodInvocation = std::move(response); }
  void setDelegate(CRVNAsyncTaskDelegate* delegate) { _delegate = delegate; }

  // Phase 1 starts a network activity, phases 0 and 2 end one; any phase
  // wakes the run loop, so that it may be set from any thread.
  void setTaskPhase(int32_t phase);
  // Has the queue set the phase, without waiting.
  void setTaskPhase(int32_t phase, const std::shared_ptr<DispatchQueue>& onThread);
  void setTaskPhaseObject(const CRVNTaskPhaseObject& phase) { setTaskPhase(phase.getTaskPhase()); }
  int32_t taskPhase() const { return _taskPhase.load(); }

  // Runs the task on the calling thread and returns when it has finished or
  // was cancelled.
  void proceed();
  // Ends a running proceed() from any thread; the delegate is not told.
  void cancel();
  bool isCancelled() const { return _cancelled.load(); }

  const Value& getResult() const { return _result; }
  void reset() {}

  // Where the request's completions run: the thread blocked in proceed().
  std::shared_ptr<CRVNTaskRunLoop> runLoop() const { return _runLoop; }

 protected:
  CRVNAsyncTask() = default;
  // Calls the response operation with the bytes and stores its result.
  void finishWithData(const std::optional<Data>& data);

 private:
  RequestInvocation _requestMethodInvocation;
  ResponseInvocation _responseMethodInvocation;
  Value _result;
  CRVNAsyncTaskDelegate* _delegate = nullptr;  // not owned
  std::atomic<int32_t> _taskPhase{kTaskPhaseNotStarted};
  std::atomic<bool> _cancelled{false};
  std::shared_ptr<CRVNTaskRunLoop> _runLoop = CRVNTaskRunLoop::create();
};

}  // namespace crvn
