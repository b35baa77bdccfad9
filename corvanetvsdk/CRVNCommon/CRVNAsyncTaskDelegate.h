#pragma once

#include "platform/values/Value.h"

namespace crvn {

class CRVNAsyncTask;

// Told when a task has finished, with the task's result.
class CRVNAsyncTaskDelegate {
 public:
  virtual ~CRVNAsyncTaskDelegate() = default;
  virtual void asyncTask(CRVNAsyncTask& task, const Value& didReceiveResponse) = 0;
};

}  // namespace crvn
