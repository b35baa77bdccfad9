#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "corvanetvsdk/CRVNCommon/CRVNCore.h"
#include "corvanetvsdk/CRVNCommon/CRVNGzipUtility.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/CRVNCommon/CRVNVersionInfo.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UrlEncoding.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/text/Format.h"
#include "platform/text/PeerLogScope.h"

namespace crvn {

namespace fs = std::filesystem;

namespace {

std::string processName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? "corvanetv" : name;
}

std::string timestamp() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  char date[32];
  strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
  return format("%s.%03ld", date, ts.tv_nsec / 1'000'000);
}

void writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a failed write loses the line, never the caller
    p += n;
    left -= size_t(n);
  }
}

// Writes the file's new contents beside it and renames it into place.
bool writeAtomically(const fs::path& path, const std::string& contents) {
  fs::path temp = path;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  writeAll(fd, contents);
  bool ok = ::close(fd) == 0;
  std::error_code ec;
  if (ok) fs::rename(temp, path, ec);
  if (!ok || ec) fs::remove(temp, ec);
  return ok && !ec;
}

bool isHttps(const std::string& url) { return url.rfind("https://", 0) == 0; }

}  // namespace

CRVNLogger& CRVNLogger::instance() {
  static auto* logger = new CRVNLogger();
  return *logger;
}

fs::path CRVNLogger::logPath() { return paths::documentsDirectory(); }

CRVNLogger::CRVNLogger()
    : _processInfo(format("%s[%d", processName().c_str(), int(getpid()))),
      serialQueue(SerialQueue::create("CorvaneTVLoggerSerialQueue")) {
  locateFiles();
  _sessionID = generateRandomSessionId();
  systemLog(format("session id %s", _sessionID.c_str()));
}

void CRVNLogger::locateFiles() {
  fs::path library = paths::libraryDirectory();
  if (library.empty()) {
    _log("Can't find Library directory!", nullptr, nullptr, false);  // instance() is still being made
    _logDirURL = _currentLogURL = _lastLogURL = _oldLogURL = fs::path();
    return;
  }
  _logDirURL = library / "CorvaneTV";
  _currentLogURL = _logDirURL / "corvanetv.log";
  _lastLogURL = _logDirURL / "corvanetv.log.1";
  _oldLogURL = _logDirURL / "corvanetv.log.2";
}

void CRVNLogger::reloadPathsForTesting() {
  closeLogFile();
  // Entries an earlier test logged without a file open are not written into this one's.
  waitUntilWritten();
  {
    std::lock_guard lock(fileMutex);
    unsavedEntries.clear();
  }
  locateFiles();
}

std::string CRVNLogger::generateRandomSessionId() {
  std::random_device device;
  return std::to_string(uint32_t(device()) % 99999999u);
}

void CRVNLogger::prepare() {
  std::error_code ec;
  if (_logDirURL.empty() || (!fs::create_directories(_logDirURL, ec) && ec)) {
    CRVNLog(nullptr, "CorvaneTV: Couldn't create log directory! All debug messages will be sent to stderr!");
  } else {
    fs::path nslog = logPath() / "NSLog.txt";
    if (fs::exists(nslog, ec)) {
      // A leftover redirect file becomes the previous run's log unless that slot is taken.
      if (fs::exists(_lastLogURL, ec) || (fs::rename(nslog, _lastLogURL, ec), ec)) fs::remove(nslog, ec);
    }
    if (!rotateFiles()) CRVNLog(nullptr, format("Couldn't create log file %s", _currentLogURL.c_str()));
  }
  openLogFileWithURL(_currentLogURL);
}

bool CRVNLogger::rotateFiles() {
  std::error_code ec;
  fs::remove(_oldLogURL, ec);
  fs::rename(_lastLogURL, _oldLogURL, ec);
  fs::rename(_currentLogURL, _lastLogURL, ec);
  return writeAtomically(_currentLogURL, "");
}

void CRVNLogger::writeLineLocked(const std::string& line) {
  writeAll(_logFileHandle, line);
  currentLogBytes += line.size();
  if (currentLogBytes < maxLogFileBytes || _currentLogURL.empty()) return;
  // The descriptor stays open on the moved file until the new one is open.
  // The file that holds the start of this run is never the one that goes:
  // once it is ".2", the part of the run after it in ".1" goes instead.
  const bool keepsStart = runRotations >= 2;
  if (keepsStart) {
    std::error_code ec;
    fs::remove(_lastLogURL, ec);
    fs::rename(_currentLogURL, _lastLogURL, ec);
    writeAtomically(_currentLogURL, "");
  } else {
    rotateFiles();
  }
  const int fd = ::open(_currentLogURL.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::close(_logFileHandle);
  _logFileHandle = fd;
  currentLogBytes = 0;
  ++runRotations;
  if (_redirected) ::dup2(fd, STDERR_FILENO);
  if (keepsStart)
    writeAll(
        fd, formatLine("... the lines of this run between corvanetv.log.2 and corvanetv.log.1 are left out"));
}

bool CRVNLogger::openLogFileWithURL(const fs::path& url) {
  closeLogFile();
  int fd = url.empty() ? -1 : ::open(url.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    CRVNLog(nullptr, format("Opening log failed: %s", url.empty() ? "no log file" : std::strerror(errno)));
    return false;
  }
  std::lock_guard lock(fileMutex);
  _logFileHandle = fd;
  currentLogBytes = 0;
  runRotations = 0;
  return true;
}

void CRVNLogger::closeLogFile() {
  std::lock_guard lock(fileMutex);
  if (_logFileHandle >= 0) ::close(_logFileHandle);
  _logFileHandle = -1;
}

bool CRVNLogger::leavesOutEntry() {
  return _muted || (PeerLogScope::isStrangerAtWork() && !rateLimiter.admitsPeerLine());
}

void CRVNLogger::_log(std::string_view message, const char* senderClass, const void* sender, bool forceStderr) {
  if (_muted) return;
  // Each entry is one line, whatever text of a peer its message carries; a
  // stream's URL in it keeps only the start of its token.
  auto makeEntry = [&] {
    const std::string text = CRVNStreamToken::masked(message);
    return escapedForLog(senderClass ? format("[%s:%p] ", senderClass, sender) + text : text);
  };
  if (PeerLogScope::isStrangerAtWork()) {
    if (!rateLimiter.admitsPeerLine()) return;
    std::string entry = makeEntry();
    if (const uint64_t leftOut = rateLimiter.chargePeerLine(entry.size()))
      enqueue(
          format("... %llu log lines about other peers left out", static_cast<unsigned long long>(leftOut)),
          forceStderr);
    enqueue(std::move(entry), forceStderr);
    return;
  }
  std::string entry = makeEntry();
  const auto admission = rateLimiter.admit(entry.size(), senderClass ? senderClass : "");
  if (!admission.admitted) return;
  if (admission.leftOutBefore > 0)
    enqueue(format("... %llu log lines left out", static_cast<unsigned long long>(admission.leftOutBefore)),
            forceStderr);
  enqueue(std::move(entry), forceStderr);
}

void CRVNLogger::enqueue(std::string entry, bool forceStderr) {
  if (!_redirected && (_stderrLoggingEnabled || forceStderr)) systemLog(entry);
  serialQueue->async([this, entry = std::move(entry)] {
    std::lock_guard lock(fileMutex);
    if (_logFileHandle < 0) {
      unsavedEntries.push_back(entry);
      return;
    }
    for (const auto& waiting : unsavedEntries) writeLineLocked(formatLine(waiting));
    unsavedEntries.clear();
    writeLineLocked(formatLine(entry));
  });
}

std::string CRVNLogger::formatLine(const std::string& entry) const {
  return format("%s %s:%lx] %s\n", timestamp().c_str(), _processInfo.c_str(),
                static_cast<unsigned long>(syscall(SYS_gettid)), entry.c_str());
}

void CRVNLogger::writeLogEntry(const std::string& entry) {
  std::lock_guard lock(fileMutex);
  if (_logFileHandle >= 0) writeLineLocked(formatLine(entry));
}

void CRVNLogger::systemLog(const std::string& entry) const {
  writeAll(STDERR_FILENO, formatLine(escapedForLog(entry)));
}

void CRVNLogger::waitUntilWritten() { serialQueue->sync([] {}); }

std::string CRVNLogger::logContentsOfURL(const fs::path& url) const {
  std::ifstream in(url, std::ios::binary);
  if (!in) return format("Couldn't read log file %s - %s\n", url.c_str(), "The file couldn't be opened.");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Data CRVNLogger::_currentLogData(const std::string& identifier, const std::string& description) {
  waitUntilWritten();
  {
    std::lock_guard lock(fileMutex);
    if (_logFileHandle >= 0) ::fsync(_logFileHandle);
  }
  std::string report = format("\n>>>> Problem description from user %s :\n\n%s", identifier.c_str(),
                               description.c_str());
  report += "\n\nOLD LOG CONTENTS\n" + logContentsOfURL(_oldLogURL);
  report += "\n\n\nPREVIOUS LOG CONTENTS\n" + logContentsOfURL(_lastLogURL);
  report += "\n\n\nCURRENT LOG CONTENTS\n" + logContentsOfURL(_currentLogURL);
  return Data(report.begin(), report.end());
}

void CRVNLogger::sendLogFile(std::optional<std::string> description, std::optional<std::string> email,
                             Completion completion) {
  mainQueue().async([this, description = std::move(description), email = std::move(email),
                     completion = std::move(completion)] {
    if (description) CRVNLog(this, format("\n>>>> Problem description from user :\n\n%s", description->c_str()));
    const std::string revision = CRVNVersionInfo::revision().value_or("(null)");
    const char* version = CRVNSettings::kSDKVersion;
    std::string reportId = email ? format("OSX-SDK-%s-%s-%s-%s", version, CRVNSettings::kBundleIdentifier,
                                          email->c_str(), revision.c_str())
                                 : format("OSX-SDK-%s-%s-%s", version, CRVNSettings::kBundleIdentifier,
                                          revision.c_str());
    std::string uploadId = format("OSXSDK%s-%s-%s", version, "nokey", revision.c_str());
    Data report = _currentLogData(reportId, description.value_or(""));
    _sendLogData(report, uploadId, reportId, description.value_or(""), completion);
  });
}

void CRVNLogger::_sendLogData(const Data& report, const std::string& identifier, const std::string& email,
                              const std::string& description, Completion completion) {
  auto finish = [this, completion](bool sent, const std::string& error) {
    if (sent)
      CRVNLog(this, "Log sent.");
    else
      CRVNLog(this, format("Sending log failed with error: %s", error.c_str()));
    NotificationCenter::defaultCenter().post(
        Notification(sent ? CRVNLoggerLogSentNotification : CRVNLoggerLogNotSentNotification, this));
    if (completion) completion(sent);
  };
  const std::string base = CRVNSettings::logUploadBaseURL();
  if (!isHttps(base)) {
    finish(false, base.empty() ? "no log-collection service is configured" : "the log-collection service must use https");
    return;
  }
  Data body = CRVNGzipUtility::gzipData(report).value_or(Data());
  HttpRequest request;
  request.method = "POST";
  request.url = base + format("/log.php?id=%s&email=%s&pos=%lu",
                              percentEncode(identifier, UrlCharacterSet::QueryValue).c_str(),
                              percentEncode(email, UrlCharacterSet::QueryValue).c_str(),
                              static_cast<unsigned long>(description.size() + 1));
  request.headers = {{"Content-length", std::to_string(body.size())},
                     {"Content-encoding", "deflate"},  // the service expects this name for its gzip body
                     {"Content-type", "application/octet-stream"}};
  request.body.assign(body.begin(), body.end());
  request.caFile = CRVNSettings::trustedCAFile();
  CRVNNetworkIndicator::Show();
  HttpClient::performAsync(std::move(request), [finish](HttpResponse response) {
    CRVNNetworkIndicator::Hide();
    if (response.ok())
      finish(true, "");
    else
      finish(false, response.transportOk() ? format("HTTP status %d", response.status) : response.error);
  });
}

void CRVNLogger::_logInS3(const std::string& message, const std::string& eventType) {
  const std::string base = CRVNSettings::eventLogBaseURL();
  if (!isHttps(base)) return;
  auto address = CRVNNetworking::instance().wifiIPAddress();
  HttpRequest request;
  request.url = base + format("/logstring?application=corvaneTV&sessionid=%s&device_ip=%s&event_type=LOG&log_level=%s&logtext=%s",
                              percentEncode(_sessionID, UrlCharacterSet::QueryValue).c_str(),
                              percentEncode(address.value_or("(null)"), UrlCharacterSet::QueryValue).c_str(),
                              percentEncode(eventType, UrlCharacterSet::QueryValue).c_str(),
                              percentEncode(message, UrlCharacterSet::QueryValue).c_str());
  request.caFile = CRVNSettings::trustedCAFile();
  HttpClient::performAsync(std::move(request), [](HttpResponse) {});
}

bool CRVNLogger::redirectNSLog() {
  prepare();
  bool redirected = false;
  {
    std::lock_guard lock(fileMutex);
    redirected = _logFileHandle >= 0 && ::dup2(_logFileHandle, STDERR_FILENO) >= 0;
  }
  if (!redirected) {
    CRVNLog(this, "Couldn't redirect stderr");
    return false;
  }
  _redirected = true;
  return true;
}

namespace detail {
void logEntry(std::string_view message, const char* senderClass, const void* sender, bool forceStderr) {
  CRVNLogger::instance()._log(message, senderClass, sender, forceStderr);
}

void logRemoteEvent(std::string_view message, const char* senderClass, const void* sender, bool forceStderr,
                    const std::string& eventType) {
  logEntry(message, senderClass, sender, forceStderr);
  // With no event-log service set up nothing is sent, and nothing says it is.
  if (!isHttps(CRVNSettings::eventLogBaseURL())) return;
  auto& logger = CRVNLogger::instance();
  const std::string masked = CRVNStreamToken::masked(message);
  logger.systemLog(format("sending log to s3. Type is %s, log is  %s", eventType.c_str(), masked.c_str()));
  logger._logInS3(masked, eventType);
}
}  // namespace detail

}  // namespace crvn
