#include "platform/dispatch/PerformTrace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/text/Format.h"

namespace crvn {

namespace {
// -1 not read yet, 0 off, 1 on.
std::atomic<int> enabledState{-1};

// The description of the traced task running on this thread. One per thread,
// since traced tasks run on several queues at once.
thread_local std::string runningDescription;

std::string demangle(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || !readable) return name;
  std::string text(readable);
  std::free(readable);
  return text;
}
}  // namespace

bool CRVNDDPerformDebugger::isEnabled() {
  int state = enabledState.load(std::memory_order_relaxed);
  if (state < 0) {
    const char* value = std::getenv("DDPerformDebug");
    state = value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "YES") == 0) ? 1 : 0;
    enabledState.store(state, std::memory_order_relaxed);
  }
  return state == 1;
}

void CRVNDDPerformDebugger::reloadForTesting() { enabledState.store(-1); }

Task CRVNDDPerformDebugger::trace(Task task, const DispatchQueue* target) {
  if (!isEnabled()) return task;
  auto record = std::make_shared<CRVNDDPerformDebugger>(std::move(task), target);
  return [record] { record->perform(); };
}

std::string CRVNDDPerformDebugger::currentDescription() { return runningDescription; }

CRVNDDPerformDebugger::CRVNDDPerformDebugger(Task task, const DispatchQueue* target)
    : _task(std::move(task)), _targetLabel(target ? target->label() : "(null)"), _target(target) {
  _frames = ::backtrace(_callstack, kMaxFrames);
}

void CRVNDDPerformDebugger::perform() {
  // A traced task may run another inline (sync on its own queue): put the
  // outer description back afterwards.
  std::string outer = std::move(runningDescription);
  runningDescription = description();
  if (_task) _task();
  runningDescription = std::move(outer);
}

std::string CRVNDDPerformDebugger::description() const {
  std::string selector = _task ? demangle(_task.target_type().name()) : "(null)";
  return format("<%s %p: ", kClassName, static_cast<const void*>(this)) +
         format("target: <%s %p>, ", _targetLabel.c_str(), _target) + format("selector: <%s>, ", selector.c_str()) +
         "argument: <(null) 0x0>\n" + backtrace();
}

std::string CRVNDDPerformDebugger::backtrace() const {
  std::string text;
  char** symbols = ::backtrace_symbols(_callstack, _frames);
  if (!symbols) return text;
  for (int i = 0; i < _frames; ++i) text += format("%s\n", symbols[i]);
  std::free(symbols);
  return text;
}

}  // namespace crvn
