#include "platform/net/HttpClient.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/net/RelaySockets.h"
#include "platform/tls/OpenSSLRuntime.h"

namespace crvn {

namespace {

constexpr char kTooLarge[] = "response too large";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool hasHttpScheme(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  const auto scheme = url.substr(0, colon);
  return equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https");
}

bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool isFieldValue(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

long milliseconds(Duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<long>(std::clamp<int64_t>(ms, 1, INT32_MAX));  // curl reads 0 as "no limit"
}

void initializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    startOpenSSL();  // before libcurl starts it with the exit-time clean-up
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

struct Transfer {
  HttpResponse response;
  size_t maxBytes = 0;
  bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer->response.body.size() + bytes > transfer->maxBytes) {
    transfer->tooLarge = true;
    return 0;
  }
  transfer->response.body.append(data, bytes);
  return bytes;
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto& headers = static_cast<Transfer*>(user)->response.headers;
  const size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    headers.clear();  // a new answer begins: an interim 1xx or a redirect's next hop
  } else if ((line.starts_with(' ') || line.starts_with('\t')) && !headers.empty()) {
    auto& value = headers.back().second;
    value += ' ';
    value += trim(line);
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return bytes;
}

HttpErrorKind errorKindOf(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return HttpErrorKind::None;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::TimedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
      return HttpErrorKind::CouldNotConnect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return HttpErrorKind::ConnectionLost;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpErrorKind::TooLarge;
    default:
      return HttpErrorKind::Other;
  }
}

HttpResponse failure(std::string error, HttpErrorKind kind = HttpErrorKind::Other) {
  HttpResponse response;
  response.error = std::move(error);
  response.errorKind = kind;
  return response;
}

// A fetch on behalf of a peer connects only to addresses that are not this
// computer's loopback, whatever the URL's text or a redirect named, and
// marks its sockets as relayed.
curl_socket_t openRelaySocket(void*, curlsocktype purpose, curl_sockaddr* address) {
  if (purpose != CURLSOCKTYPE_IPCXN || RelaySockets::isLocalTarget(&address->addr)) return CURL_SOCKET_BAD;
  return RelaySockets::open(address->family, address->socktype, address->protocol);
}

int closeRelaySocket(void*, curl_socket_t fd) {
  RelaySockets::close(fd);
  return 0;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Threads started on demand up to a bound, kept for the life of the process.
class WorkerPool {
 public:
  explicit WorkerPool(size_t maxThreads) : maxThreads_(std::max<size_t>(maxThreads, 1)) {
    std::lock_guard lock(registryMutex());
    registry().push_back(this);
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  static WorkerPool& shared() {
    static WorkerPool& pool = *new WorkerPool(8);  // never destroyed: workers may outlive static teardown
    return pool;
  }

  // Every pool made so far renews its workers.
  static void renewAll() {
    std::lock_guard lock(registryMutex());
    for (WorkerPool* pool : registry()) pool->renew();
  }

  void post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (jobs_.size() > idle_ && threads_ < maxThreads_) {
      ++threads_;
      std::thread([this, generation = generation_] { run(generation); }).detach();
    } else {
      wake_.notify_one();
    }
  }

 private:
  // Pools are never destroyed (their workers may outlive static teardown).
  static std::vector<WorkerPool*>& registry() {
    static auto& pools = *new std::vector<WorkerPool*>;
    return pools;
  }
  static std::mutex& registryMutex() {
    static auto& mutex = *new std::mutex;
    return mutex;
  }

  // The workers of earlier generations end once their job in hand is done;
  // they count no longer.
  void renew() {
    std::lock_guard lock(mutex_);
    ++generation_;
    idle_ = 0;
    threads_ = 0;
    wake_.notify_all();
  }

  void run(uint64_t generation) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (generation != generation_) return;
      ++idle_;
      wake_.wait(lock, [&] { return !jobs_.empty() || generation != generation_; });
      if (generation != generation_) return;
      --idle_;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  size_t idle_ = 0;
  size_t threads_ = 0;
  uint64_t generation_ = 0;
};

void postRequest(WorkerPool& pool, HttpRequest request, std::function<void(HttpResponse)> completion) {
  pool.post([request = std::move(request), completion = std::move(completion)] {
    HttpResponse response = HttpClient::perform(request);
    if (completion) completion(std::move(response));
  });
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equalsIgnoringCase(key, name)) return value;
  return std::nullopt;
}

namespace {

// Sets up the transfer common to both kinds of request; an error text when
// the request cannot be sent.
std::string configure(CURL* h, const HttpRequest& request,
                      std::unique_ptr<curl_slist, CurlDeleter>& headerList, char* errorText) {
  if (!hasHttpScheme(request.url)) return "unsupported URL scheme";
  if (!isToken(request.method)) return "invalid method";

  const auto appendHeader = [&headerList](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(headerList.get(), line.c_str())) {
      headerList.release();
      headerList.reset(grown);
      return true;
    }
    return false;
  };
  bool gaveContentType = false;
  bool gaveExpect = false;
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name) || !isFieldValue(value)) return "invalid header";
    gaveContentType = gaveContentType || equalsIgnoringCase(name, "Content-Type");
    gaveExpect = gaveExpect || equalsIgnoringCase(name, "Expect");
    // "Name;" is curl's way to send a header with an empty value.
    if (!appendHeader(value.empty() ? name + ";" : name + ": " + value)) return "out of memory";
  }
  // An empty "Name:" keeps curl from adding that header of its own.
  if (!gaveExpect && !appendHeader("Expect:")) return "out of memory";
  if (!gaveContentType && !appendHeader("Content-Type:")) return "out of memory";

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));  // keeps header spelling as given
  curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.connectTimeout));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds(request.timeout));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  if (request.onBehalfOfPeer) {
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openRelaySocket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, closeRelaySocket);
  }

  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    const bool sendsBody = request.method == "POST" || request.method == "PUT" || !request.body.empty();
    if (sendsBody) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    // Any verb other than the one curl would pick for this setup is named outright.
    if (request.method != (sendsBody ? "POST" : "GET"))
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return {};
}

}  // namespace

HttpResponse HttpClient::perform(const HttpRequest& request) {
  initializeCurlOnce();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return failure("could not create a transfer");
  CURL* h = curl.get();
  std::unique_ptr<curl_slist, CurlDeleter> headerList;
  char errorText[CURL_ERROR_SIZE] = {};
  if (auto error = configure(h, request, headerList, errorText); !error.empty())
    return failure(std::move(error));

  Transfer transfer;
  transfer.maxBytes = request.maxResponseBytes;
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  // A known length above the limit fails before the body is read.
  if (request.method != "HEAD")
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxResponseBytes));

  const CURLcode result = curl_easy_perform(h);
  if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
    return failure(kTooLarge, HttpErrorKind::TooLarge);
  if (result != CURLE_OK)
    return failure(errorText[0] ? errorText : curl_easy_strerror(result), errorKindOf(result));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<int>(status);
  return std::move(transfer.response);
}

void HttpClient::performAsync(HttpRequest request, std::function<void(HttpResponse)> completion) {
  postRequest(WorkerPool::shared(), std::move(request), std::move(completion));
}

void HttpClient::renewWorkersForTesting() { WorkerPool::renewAll(); }

HttpWorkers& HttpWorkers::create(size_t maxThreads) { return *new HttpWorkers(maxThreads); }

class HttpWorkers::Pool : public WorkerPool {
  using WorkerPool::WorkerPool;
};

HttpWorkers::HttpWorkers(size_t maxThreads) : pool_(new Pool(maxThreads)) {}

void HttpWorkers::performAsync(HttpRequest request, std::function<void(HttpResponse)> completion) {
  postRequest(*pool_, std::move(request), std::move(completion));
}

}  // namespace crvn

namespace crvn {

struct HttpStreamHandle::State {
  std::mutex mutex;
  CURLM* multi = nullptr;  // while the transfer runs
  bool cancelled = false;
  bool resumeRequested = false;
};

void HttpStreamHandle::cancel() const {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->cancelled = true;
  if (state_->multi) curl_multi_wakeup(state_->multi);
}

void HttpStreamHandle::resume() const {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->resumeRequested = true;
  if (state_->multi) curl_multi_wakeup(state_->multi);
}

std::optional<std::string> HttpStreamResult::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equalsIgnoringCase(key, name)) return value;
  return std::nullopt;
}

namespace {

struct StreamTransfer {
  CURL* curl = nullptr;
  HttpStreamRequest* request = nullptr;
  HttpStreamResult result;
  std::vector<std::pair<std::string, std::string>> pendingHeaders;
  std::string pendingStatusLine;
  int pendingStatus = 0;
  bool headersDelivered = false;
  bool paused = false;  // the body callback paused the transfer
};

size_t onStreamHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<StreamTransfer*>(user);
  const size_t bytes = size * count;
  const std::string_view line(data, bytes);
  auto& headers = transfer->pendingHeaders;
  if (line.starts_with("HTTP/") || (transfer->request->acceptIcy && line.starts_with("ICY "))) {
    headers.clear();
    transfer->pendingStatusLine = std::string(trim(line));
    const auto space = line.find(' ');
    transfer->pendingStatus =
        space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
  } else if (trim(line).empty()) {
    if (transfer->pendingStatus < 200) return bytes;  // an interim answer; the real one follows
    transfer->result.status = transfer->pendingStatus;
    transfer->result.headers = headers;
    transfer->headersDelivered = true;
    if (transfer->request->onStatusLine) transfer->request->onStatusLine(transfer->pendingStatusLine);
    if (transfer->request->onHeaders && !transfer->request->onHeaders(transfer->result.status, headers)) {
      transfer->result.stopped = true;
      return 0;
    }
  } else if ((line.starts_with(' ') || line.starts_with('\t')) && !headers.empty()) {
    headers.back().second += ' ';
    headers.back().second += trim(line);
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return bytes;
}

size_t onStreamBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<StreamTransfer*>(user);
  const size_t bytes = size * count;
  if (transfer->request->admitBody && !transfer->request->admitBody(bytes)) {
    transfer->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (transfer->request->onBody && !transfer->request->onBody(std::string_view(data, bytes))) {
    transfer->result.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

// The transfer's result; every handle of the transfer is released on return.
HttpStreamResult runStream(HttpStreamRequest& request,
                           const std::shared_ptr<HttpStreamHandle::State>& state) {
  StreamTransfer transfer;
  transfer.request = &request;
  {
    std::lock_guard lock(state->mutex);
    if (state->cancelled) {
      transfer.result.cancelled = true;
      return std::move(transfer.result);
    }
  }

  initializeCurlOnce();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  std::unique_ptr<curl_slist, CurlDeleter> headerList;
  char errorText[CURL_ERROR_SIZE] = {};
  if (!curl) {
    transfer.result.error = "could not create a transfer";
    return std::move(transfer.result);
  }
  CURL* h = curl.get();
  if (auto error = configure(h, request.request, headerList, errorText); !error.empty()) {
    transfer.result.error = std::move(error);
    return std::move(transfer.result);
  }
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onStreamBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onStreamHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  std::unique_ptr<curl_slist, CurlDeleter> aliases;
  if (request.acceptIcy) {
    aliases.reset(curl_slist_append(nullptr, "ICY 200"));
    curl_easy_setopt(h, CURLOPT_HTTP200ALIASES, aliases.get());
  }

  CURLM* multi = curl_multi_init();
  if (!multi) {
    transfer.result.error = "could not create a transfer";
    return std::move(transfer.result);
  }
  curl_multi_add_handle(multi, h);
  {
    std::lock_guard lock(state->mutex);
    state->multi = multi;
  }

  CURLcode code = CURLE_OK;
  for (;;) {
    bool resume = false;
    {
      std::lock_guard lock(state->mutex);
      if (state->cancelled) {
        transfer.result.cancelled = true;
        break;
      }
      resume = std::exchange(state->resumeRequested, false);
    }
    // Offers the held bytes again; they may pause the transfer once more.
    if (resume && std::exchange(transfer.paused, false)) curl_easy_pause(h, CURLPAUSE_CONT);
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    bool done = false;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        code = message->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  {
    std::lock_guard lock(state->mutex);
    state->multi = nullptr;
  }
  curl_multi_remove_handle(multi, h);
  curl_multi_cleanup(multi);

  if (!transfer.result.cancelled && !transfer.result.stopped && code != CURLE_OK) {
    transfer.result.error = errorText[0] ? errorText : curl_easy_strerror(code);
    transfer.result.errorKind = errorKindOf(code);
  }
  if (!transfer.headersDelivered) transfer.result.status = 0;
  return std::move(transfer.result);
}

}  // namespace

HttpStreamHandle HttpClient::stream(HttpStreamRequest request) {
  auto state = std::make_shared<HttpStreamHandle::State>();
  // Its own thread: a stream may last as long as the peer sends.
  std::thread([request = std::move(request), state]() mutable {
    HttpStreamResult result = runStream(request, state);
    if (!result.error.empty() && result.errorKind == HttpErrorKind::None)
      result.errorKind = HttpErrorKind::Other;
    // The thread's OpenSSL state (curl's) is freed before the end is reported:
    // the program may exit before this detached thread has ended.
    OPENSSL_thread_stop();
    if (request.onComplete) request.onComplete(std::move(result));
  }).detach();
  return HttpStreamHandle(state);
}

}  // namespace crvn
