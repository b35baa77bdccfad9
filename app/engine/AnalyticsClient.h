#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace crvn {

// The usage-event client. It sends nothing unless an endpoint is configured
// (CRVNSettings: analytics endpoint), and never the user's e-mail address.
class AnalyticsClient {
 public:
  static constexpr const char* kClassName = "AnalyticsClient";
  static AnalyticsClient& sharedClient();

  // Starts filing events under the property; events before it are dropped.
  void activate(const std::string& propertyID);
  bool isActive() const { return active_.load(); }

  // Sends one event (or timing) asynchronously; returns whether it was sent
  // off (false while inactive or without an endpoint).
  bool sendEvent(const std::string& category, const std::string& action, const std::string& label, int64_t value);
  bool sendTiming(const std::string& category, const std::string& variable, int64_t milliseconds,
                  const std::string& label);

 private:
  AnalyticsClient() = default;
  bool send(const std::string& query);

  std::atomic<bool> active_{false};
  std::string propertyID_;  // written once, by activate, on the main queue
};

}  // namespace crvn
