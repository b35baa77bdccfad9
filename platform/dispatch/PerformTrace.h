#pragma once

#include <string>

#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

// A debugging aid. When the environment variable "DDPerformDebug" is "1" or
// "YES", every task handed to DispatchQueue::after or SerialQueue::async is
// wrapped in a record of where it was posted from (the poster's call stack);
// while the task runs, currentDescription() on its thread describes it.
// Without the variable tasks are posted untouched.
class CRVNDDPerformDebugger {
 public:
  static constexpr const char* kClassName = "CRVNDDPerformDebugger";
  static constexpr int kMaxFrames = 128;

  static bool isEnabled();
  // The task itself when tracing is off, else a task that runs it through a
  // new record made on the calling thread.
  static Task trace(Task task, const DispatchQueue* target);
  // The description of the traced task running on this thread; empty when none.
  static std::string currentDescription();
  // Tests only: read the environment variable again on next use.
  static void reloadForTesting();

  CRVNDDPerformDebugger(Task task, const DispatchQueue* target);
  CRVNDDPerformDebugger(const CRVNDDPerformDebugger&) = delete;
  CRVNDDPerformDebugger& operator=(const CRVNDDPerformDebugger&) = delete;

  void perform();
  std::string description() const;
  std::string backtrace() const;

 private:
  Task _task;
  std::string _targetLabel;
  const void* _target;
  void* _callstack[kMaxFrames];
  int _frames = 0;
};

}  // namespace crvn
