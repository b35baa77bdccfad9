#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNCommon/WebServiceAccess/CRVNResponseParser.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/values/Value.h"

namespace crvn {

// One request to the product's XML web services: a method path with form
// parameters, sent off the caller's thread, its answer handed to a response
// parser. The caller hears of the end once, through its target or its
// completion handler, on the queue it named.
class CRVNWebMethodCall : public std::enable_shared_from_this<CRVNWebMethodCall> {
 public:
  static constexpr const char* kClassName = "CRVNWebMethodCall";
  static constexpr size_t kMaxAnswerBytes = 1024 * 1024;
  static constexpr Duration kTimeout = std::chrono::seconds(15);

  enum Status : int32_t {
    kStatusParsed = 0,
    kStatusTimedOut = 1,
    kStatusNoNetwork = 2,
    kStatusBadResponse = 3,
    kStatusFailed = 4,
  };

  using ParserClass = std::function<std::shared_ptr<CRVNResponseParser>()>;
  using Handler = std::function<void(const std::shared_ptr<CRVNWebMethodCall>&)>;

  static std::shared_ptr<CRVNWebMethodCall> callForMethodName(std::string methodName,
                                                              ParserClass parserClass);
  explicit CRVNWebMethodCall(std::string methodName);
  virtual ~CRVNWebMethodCall();
  CRVNWebMethodCall(const CRVNWebMethodCall&) = delete;
  CRVNWebMethodCall& operator=(const CRVNWebMethodCall&) = delete;

  // A missing value is sent as the empty text.
  void addParameterWithName(const std::string& name, const std::optional<std::string>& value);
  void setHTTPMethod(std::string method);
  void setPostBody(std::optional<std::string> body);
  std::optional<std::string> getPostBody() const;
  // Refuses none.
  bool setResponseParser(std::shared_ptr<CRVNResponseParser> parser);
  void setResponseParserClass(ParserClass parserClass);
  // The target is told of the end on `queue`.
  void setTarget(Handler target, std::shared_ptr<DispatchQueue> queue, Value userInfo = {});
  // Kept only with a queue; used once.
  void setCompletionHandlerBlock(Handler handler, std::shared_ptr<DispatchQueue> queue);

  // Sends to the class's service URL; a call without one sends nothing and
  // ends with status 4.
  void perform();
  void performOnURL(const std::string& baseURL);
  void performWithBackgroundParsing();
  void retry();
  // Nothing is reported after a cancel; the transfer ends promptly, and the
  // caller never waits for the network thread.
  void cancel();
  // Offers the host the alert for the call's failure.
  void doAlertUser() const;

  const std::string& methodName() const { return methodName_; }
  std::optional<std::vector<CRVNParsedObject>> returnedObject() const;
  Value userInfo() const;
  int32_t status() const;
  bool alertUser() const;
  void setAlertUser(bool alertUser);

  std::string parameterString() const;
  HttpRequest requestWithURL(const std::string& baseURL) const;

 protected:
  // The base URL that perform() uses; empty in this class.
  virtual std::string webServiceURL() const { return {}; }

 private:
  struct Answer {
    HttpStreamResult result;
    std::string data;
    bool tooLarge = false;
  };
  void didComplete(uint64_t generation, Answer answer);
  void parseAnswer(uint64_t generation, const std::string& data);
  void retryOrFinish(uint64_t generation);
  void finish(uint64_t generation);

  mutable std::mutex mutex_;
  ParserClass responseParserClass_;
  std::shared_ptr<CRVNResponseParser> responseParser_;
  std::string methodName_;
  std::vector<std::pair<std::string, std::string>> parameters_;
  std::string httpMethod_ = "GET";
  std::optional<std::string> body_;
  HttpStreamHandle connection_;
  Handler target_;
  std::shared_ptr<DispatchQueue> targetQueue_;
  Handler handlerBlock_;
  std::shared_ptr<DispatchQueue> handlerQueue_;
  int64_t retryCount_ = 0;
  int64_t tryNumber_ = 0;
  bool alertUser_ = true;
  std::optional<std::vector<CRVNParsedObject>> returnedObject_;
  Value userInfo_;
  int32_t status_ = kStatusFailed;
  bool parseInBackground_ = false;
  bool isRetry_ = false;
  bool indicatorShown_ = false;
  uint64_t generation_ = 0;  // of the request in flight; a cancel or a new request moves it on
};

}  // namespace crvn
