#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNWebMethodCall.h"

#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNCommon/CRVNCore.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/net/UrlEncoding.h"

namespace crvn {

namespace {

// Requests and their answers belong on the network thread when it runs.
void onNetworkThread(Task task) {
  if (auto queue = CRVNNetworking::networkRunLoop()) {
    queue->async(std::move(task));
  } else {
    task();
  }
}

int32_t statusForError(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::TimedOut:
      return CRVNWebMethodCall::kStatusTimedOut;
    case HttpErrorKind::ConnectionLost:
      return CRVNWebMethodCall::kStatusNoNetwork;
    default:
      return CRVNWebMethodCall::kStatusFailed;
  }
}

}  // namespace

std::shared_ptr<CRVNWebMethodCall> CRVNWebMethodCall::callForMethodName(std::string methodName,
                                                                        ParserClass parserClass) {
  auto call = std::make_shared<CRVNWebMethodCall>(std::move(methodName));
  call->setResponseParserClass(std::move(parserClass));
  return call;
}

CRVNWebMethodCall::CRVNWebMethodCall(std::string methodName) : methodName_(std::move(methodName)) {}

CRVNWebMethodCall::~CRVNWebMethodCall() {
  if (connection_) connection_.cancel();
  if (indicatorShown_) CRVNNetworkIndicator::Hide();
}

void CRVNWebMethodCall::addParameterWithName(const std::string& name,
                                             const std::optional<std::string>& value) {
  std::lock_guard lock(mutex_);
  parameters_.emplace_back(name, value.value_or(""));
}

void CRVNWebMethodCall::setHTTPMethod(std::string method) {
  std::lock_guard lock(mutex_);
  httpMethod_ = std::move(method);
}

void CRVNWebMethodCall::setPostBody(std::optional<std::string> body) {
  std::lock_guard lock(mutex_);
  body_ = std::move(body);
}

std::optional<std::string> CRVNWebMethodCall::getPostBody() const {
  std::lock_guard lock(mutex_);
  if (!body_) return std::nullopt;
  return "   " + *body_;
}

bool CRVNWebMethodCall::setResponseParser(std::shared_ptr<CRVNResponseParser> parser) {
  if (!parser) {
    CRVNLog(this, "CRVNResponseParser can't be nil");
    return false;
  }
  std::lock_guard lock(mutex_);
  responseParser_ = std::move(parser);
  return true;
}

void CRVNWebMethodCall::setResponseParserClass(ParserClass parserClass) {
  std::lock_guard lock(mutex_);
  responseParserClass_ = std::move(parserClass);
}

void CRVNWebMethodCall::setTarget(Handler target, std::shared_ptr<DispatchQueue> queue, Value userInfo) {
  std::lock_guard lock(mutex_);
  target_ = std::move(target);
  targetQueue_ = std::move(queue);
  userInfo_ = std::move(userInfo);
}

void CRVNWebMethodCall::setCompletionHandlerBlock(Handler handler, std::shared_ptr<DispatchQueue> queue) {
  if (!queue) return;
  std::lock_guard lock(mutex_);
  handlerBlock_ = std::move(handler);
  handlerQueue_ = std::move(queue);
}

std::string CRVNWebMethodCall::parameterString() const {
  std::string text;
  for (const auto& [name, value] : parameters_) {
    if (!text.empty()) text += '&';
    // Each value is escaped on its own, so that no value can add a parameter.
    text += name + "=" + percentEncode(value, UrlCharacterSet::QueryValue);
  }
  return text;
}

HttpRequest CRVNWebMethodCall::requestWithURL(const std::string& baseURL) const {
  HttpRequest request;
  request.method = httpMethod_;
  request.url = baseURL + "/" + methodName_;
  const std::string parameters = parameterString();
  const bool post = httpMethod_ == "POST";
  if (!parameters.empty() && (httpMethod_ == "GET" || (post && body_))) request.url += "?" + parameters;
  request.timeout = kTimeout;
  request.connectTimeout = kTimeout;
  request.maxResponseBytes = kMaxAnswerBytes;
  if (post) {
    request.body = body_ ? *body_ : parameters;
    request.headers = {
        {"Content-length", std::to_string(request.body.size())},
        {"Content-type", body_ ? "text/plain; charset=utf-8" : "application/x-www-form-urlencoded"}};
  }
  return request;
}

void CRVNWebMethodCall::perform() { performOnURL(webServiceURL()); }

void CRVNWebMethodCall::performWithBackgroundParsing() {
  {
    std::lock_guard lock(mutex_);
    parseInBackground_ = true;
  }
  perform();
}

void CRVNWebMethodCall::retry() {
  {
    std::lock_guard lock(mutex_);
    isRetry_ = true;
  }
  perform();
}

void CRVNWebMethodCall::performOnURL(const std::string& baseURL) {
  std::unique_lock lock(mutex_);
  if (connection_) connection_.cancel();
  const uint64_t generation = ++generation_;
  if (baseURL.empty()) {
    lock.unlock();
    CRVNLog(this, "No web-service host is set; nothing is sent");
    onNetworkThread([weak = weak_from_this(), generation] {
      if (auto self = weak.lock()) {
        {
          std::lock_guard lock(self->mutex_);
          self->status_ = kStatusFailed;
        }
        self->finish(generation);
      }
    });
    return;
  }
  HttpStreamRequest request;
  request.request = requestWithURL(baseURL);
  const std::string url = request.request.url;
  if (!isRetry_ && !indicatorShown_) {
    CRVNNetworkIndicator::Show();
    indicatorShown_ = true;
  }
  auto answer = std::make_shared<Answer>();
  request.onBody = [answer](std::string_view bytes) {
    if (answer->data.size() + bytes.size() > kMaxAnswerBytes) {
      answer->tooLarge = true;
      return false;
    }
    if (answer->data.empty()) answer->data.reserve(2048);
    answer->data.append(bytes);
    return true;
  };
  request.onComplete = [weak = weak_from_this(), generation, answer](HttpStreamResult result) {
    answer->result = std::move(result);
    onNetworkThread([weak, generation, answer] {
      if (auto self = weak.lock()) self->didComplete(generation, std::move(*answer));
    });
  };
  connection_ = HttpClient::stream(std::move(request));
  lock.unlock();
  CRVNLog(this, "url " + url);
}

void CRVNWebMethodCall::didComplete(uint64_t generation, Answer answer) {
  std::unique_lock lock(mutex_);
  if (generation != generation_) return;
  if (indicatorShown_) {
    CRVNNetworkIndicator::Hide();
    indicatorShown_ = false;
  }
  connection_ = {};
  const auto& result = answer.result;
  if (!result.transportOk() && !answer.tooLarge) {
    status_ = statusForError(result.errorKind);
    returnedObject_.reset();
    lock.unlock();
    CRVNLog(this, "WebMethodCall(" + methodName_ + ") failed with error: " + result.error);
    retryOrFinish(generation);
    return;
  }
  if (answer.tooLarge || result.status < 200 || result.status >= 300) {
    // An error page or an answer beyond the cap is not the method's answer.
    status_ = kStatusBadResponse;
    returnedObject_.reset();
    lock.unlock();
    retryOrFinish(generation);
    return;
  }
  const bool background = parseInBackground_;
  lock.unlock();
  if (background) {
    std::thread([self = shared_from_this(), generation, data = std::move(answer.data)] {
      self->parseAnswer(generation, data);
    }).detach();
  } else {
    parseAnswer(generation, answer.data);
  }
}

void CRVNWebMethodCall::parseAnswer(uint64_t generation, const std::string& data) {
  std::shared_ptr<CRVNResponseParser> parser;
  {
    std::lock_guard lock(mutex_);
    status_ = kStatusBadResponse;
    if (!responseParser_ && responseParserClass_) responseParser_ = responseParserClass_();
    parser = responseParser_;
  }
  std::optional<std::vector<CRVNParsedObject>> parsed;
  if (parser) {
    parser->setMethodName(methodName_);
    if (!data.empty() && parser->parseResponseData(data)) parsed = parser->parsedResponseObject();
  }
  if (parsed) {
    {
      std::lock_guard lock(mutex_);
      status_ = kStatusParsed;
      returnedObject_ = std::move(parsed);
    }
    finish(generation);
    return;
  }
  onNetworkThread([weak = weak_from_this(), generation] {
    if (auto self = weak.lock()) self->retryOrFinish(generation);
  });
}

void CRVNWebMethodCall::retryOrFinish(uint64_t generation) {
  bool again = false;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    if (tryNumber_ < retryCount_) {
      ++tryNumber_;
      again = true;
    }
  }
  if (again) {
    CRVNLog(this, "WebMethodCall: retrying");
    retry();
    return;
  }
  finish(generation);
}

void CRVNWebMethodCall::finish(uint64_t generation) {
  Handler handler;
  std::shared_ptr<DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    if (target_) {
      handler = target_;
      queue = targetQueue_;
    } else if (handlerBlock_) {
      handler = std::move(handlerBlock_);
      queue = std::move(handlerQueue_);
      handlerBlock_ = nullptr;
    }
  }
  if (!handler || !queue) return;
  queue->async([handler = std::move(handler), self = shared_from_this()] { handler(self); });
}

void CRVNWebMethodCall::cancel() {
  std::lock_guard lock(mutex_);
  target_ = nullptr;
  ++generation_;
  if (connection_) {
    connection_.cancel();
    connection_ = {};
  }
  if (indicatorShown_) {
    CRVNNetworkIndicator::Hide();
    indicatorShown_ = false;
  }
}

void CRVNWebMethodCall::doAlertUser() const {
  const int32_t status = this->status();
  if (status == kStatusTimedOut) {
    CRVNCommon::showAlertWithType(0, "Click Retry to try again.", "Click Retry to try again.");
  } else if (status == kStatusBadResponse) {
    CRVNCommon::showAlertWithType(0, "The CorvaneTV server gave a bad response.", "Please try again later.");
  } else {
    CRVNCommon::showAlertWithType(0, "The CorvaneTV server cannot be reached at this moment.",
                                  "Please try again later.");
  }
}

std::optional<std::vector<CRVNParsedObject>> CRVNWebMethodCall::returnedObject() const {
  std::lock_guard lock(mutex_);
  return returnedObject_;
}

Value CRVNWebMethodCall::userInfo() const {
  std::lock_guard lock(mutex_);
  return userInfo_;
}

int32_t CRVNWebMethodCall::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

bool CRVNWebMethodCall::alertUser() const {
  std::lock_guard lock(mutex_);
  return alertUser_;
}

void CRVNWebMethodCall::setAlertUser(bool alertUser) {
  std::lock_guard lock(mutex_);
  alertUser_ = alertUser;
}

}  // namespace crvn
