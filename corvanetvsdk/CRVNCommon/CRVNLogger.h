#pragma once

#include <atomic>
#include <concepts>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNLogRateLimiter.h"
#include "platform/values/Value.h"

namespace crvn {

class SerialQueue;

inline constexpr char CRVNLoggerLogSentNotification[] = "CRVNLoggerLogSentNotification";
inline constexpr char CRVNLoggerLogNotSentNotification[] = "CRVNLoggerLogNotSentNotification";

// The device layer's one logger: entries are formatted on the caller's thread
// and written as lines to "corvanetv.log" on the logger's serial queue, one
// line each (escapedForLog); the three log files rotate at each start.
// Entries logged before the file is open wait in memory and are written
// first. The rate of the log is bounded
// (CRVNLogRateLimiter): entries past it are left out, and the next line
// written says how many. Entries logged while a thread handles the input of
// a peer on the network (PeerLogScope) other than the television being
// played to have a small budget of their own, so that no stranger crowds out
// the program's own events.
class CRVNLogger {
 public:
  static constexpr const char* kClassName = "CRVNLogger";
  // While the program runs, the current log file is rotated as at start once
  // it holds this much, so the three files stay bounded; the file that holds
  // the start of the run stays.
  static constexpr size_t kMaxLogFileBytes = 10 * 1024 * 1024;
  using Completion = std::function<void(bool sent)>;

  static CRVNLogger& instance();
  // The user's Documents folder.
  static std::filesystem::path logPath();

  void prepare();
  bool openLogFileWithURL(const std::filesystem::path& url);
  void closeLogFile();

  void _log(std::string_view message, const char* senderClass, const void* sender, bool forceStderr);
  // Whether an entry logged now on the calling thread is left out before it
  // is made: a stranger's while the strangers' budget is spent (counted then).
  bool leavesOutEntry();
  void writeLogEntry(const std::string& entry);
  std::string logContentsOfURL(const std::filesystem::path& url) const;
  Data _currentLogData(const std::string& identifier, const std::string& description);

  void sendLogFile(std::optional<std::string> description, std::optional<std::string> email, Completion completion);
  void _sendLogData(const Data& report, const std::string& identifier, const std::string& email,
                    const std::string& description, Completion completion);
  void _logInS3(const std::string& message, const std::string& eventType);

  static std::string generateRandomSessionId();
  bool redirectNSLog();
  bool isNSLogRedirected() const { return _redirected; }

  bool stderrLoggingEnabled() const { return _stderrLoggingEnabled; }
  void setStderrLoggingEnabled(bool enabled) { _stderrLoggingEnabled = enabled; }
  const std::string& sessionID() const { return _sessionID; }
  const std::filesystem::path& logDirURL() const { return _logDirURL; }
  // The system log: one line on standard error (into the log file once redirected).
  void systemLog(const std::string& entry) const;
  // Waits until every entry logged so far has been handled by the queue.
  void waitUntilWritten();

  // Tests only: recompute the folders from the environment (HOME may have
  // changed) and drop the entries still waiting for a file.
  void reloadPathsForTesting();
  void setMaxLogFileBytesForTesting(size_t bytes) { maxLogFileBytes = bytes; }
  // Tests only: while muted every entry is dropped at once, so that nothing a
  // fuzz input logs outlives the input on the logger's queue.
  void setMutedForTesting(bool muted) { _muted = muted; }

 private:
  CRVNLogger();
  void locateFiles();
  std::string formatLine(const std::string& entry) const;
  // Echoes the entry to standard error when enabled and hands it to the queue.
  void enqueue(std::string entry, bool forceStderr);
  // Moves the files one place on: the current file becomes ".1", ".1" becomes
  // ".2", and the oldest goes. False when the folder cannot be made.
  bool rotateFiles();
  // On the queue, under fileMutex: one line into the open file, rotating when it is full.
  void writeLineLocked(const std::string& line);

  std::string _processInfo;
  std::atomic<bool> _stderrLoggingEnabled{true};
  std::atomic<bool> _muted{false};
  std::filesystem::path _logDirURL, _currentLogURL, _lastLogURL, _oldLogURL;
  std::string _sessionID;
  std::atomic<bool> _redirected{false};
  std::shared_ptr<SerialQueue> serialQueue;
  CRVNLogRateLimiter rateLimiter;

  // The open log file and the entries waiting for one; the queue writes under
  // this lock so that a reopen never races a write.
  std::mutex fileMutex;
  int _logFileHandle = -1;
  size_t currentLogBytes = 0;
  // How often the file opened last was rotated because it was full.
  int runRotations = 0;
  std::atomic<size_t> maxLogFileBytes{kMaxLogFileBytes};
  std::vector<std::string> unsavedEntries;
};

namespace detail {
void logEntry(std::string_view message, const char* senderClass, const void* sender, bool forceStderr);
void logRemoteEvent(std::string_view message, const char* senderClass, const void* sender, bool forceStderr,
                    const std::string& eventType);
}  // namespace detail

// The one log call. The sender's class name comes from its kClassName.
template <class T>
void CRVNLog(const T* sender, std::string_view message, bool forceStderr = false) {
  detail::logEntry(message, sender ? T::kClassName : nullptr, sender, forceStderr);
}
inline void CRVNLog(std::nullptr_t, std::string_view message, bool forceStderr = false) {
  detail::logEntry(message, nullptr, nullptr, forceStderr);
}
// The same with a message that is made only when the entry is not left out:
// for lines about a peer's input that cost something to make.
template <class T, std::invocable MakeMessage>
void CRVNLog(const T* sender, MakeMessage&& makeMessage, bool forceStderr = false) {
  if (CRVNLogger::instance().leavesOutEntry()) return;
  const std::string message = makeMessage();
  CRVNLog(sender, std::string_view(message), forceStderr);
}

// Logs as CRVNLog does, then sends the message to the event-log service.
template <class T>
void CRVNLogRemoteEvent(const T* sender, std::string_view message, bool forceStderr, const std::string& eventType) {
  detail::logRemoteEvent(message, sender ? T::kClassName : nullptr, sender, forceStderr, eventType);
}

}  // namespace crvn
