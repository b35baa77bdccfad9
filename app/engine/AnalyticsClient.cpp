#include "app/engine/AnalyticsClient.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UrlEncoding.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
std::string encoded(const std::string& value) { return percentEncode(value, UrlCharacterSet::QueryValue); }
}  // namespace

AnalyticsClient& AnalyticsClient::sharedClient() {
  static auto* client = new AnalyticsClient();
  return *client;
}

void AnalyticsClient::activate(const std::string& propertyID) {
  propertyID_ = propertyID;
  active_ = true;
}

bool AnalyticsClient::sendEvent(const std::string& category, const std::string& action, const std::string& label,
                                int64_t value) {
  return send(format("t=event&ec=%s&ea=%s&el=%s&ev=%lld", encoded(category).c_str(), encoded(action).c_str(),
                     encoded(label).c_str(), static_cast<long long>(value)));
}

bool AnalyticsClient::sendTiming(const std::string& category, const std::string& variable, int64_t milliseconds,
                                 const std::string& label) {
  return send(format("t=timing&utc=%s&utv=%s&utt=%lld&utl=%s", encoded(category).c_str(), encoded(variable).c_str(),
                     static_cast<long long>(milliseconds), encoded(label).c_str()));
}

bool AnalyticsClient::send(const std::string& query) {
  if (!active_) return false;
  const std::string endpoint = CRVNSettings::analyticsEndpoint();
  if (endpoint.rfind("https://", 0) != 0) return false;  // off, or not a secure endpoint
  HttpRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = format("v=1&tid=%s&", encoded(propertyID_).c_str()) + query;
  request.caFile = CRVNSettings::trustedCAFile();
  request.timeout = std::chrono::seconds(10);
  HttpClient::performAsync(std::move(request), [this](HttpResponse response) {
    if (!response.ok())
      CRVNLog(this, format("Analytics event not sent: %s",
                           response.transportOk() ? format("HTTP %d", response.status).c_str()
                                                  : response.error.c_str()));
  });
  return true;
}

}  // namespace crvn
