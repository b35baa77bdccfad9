#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/dispatch/Clock.h"

namespace crvn {

// Result codes of the control point: 0 success, negative failures.
using NPT_Result = int;
inline constexpr NPT_Result NPT_SUCCESS = 0;
inline constexpr NPT_Result NPT_FAILURE = -1;
inline constexpr NPT_Result NPT_ERROR_TIMEOUT = -20014;
inline constexpr NPT_Result NPT_ERROR_INVALID_SYNTAX = -20008;
inline constexpr NPT_Result NPT_ERROR_NO_SUCH_ITEM = -20009;
inline constexpr NPT_Result NPT_ERROR_HTTP_STATUS = -20020;
inline constexpr NPT_Result NPT_ERROR_TOO_LARGE = -20021;
inline constexpr NPT_Result NPT_ERROR_REFUSED = -20022;

inline bool NPT_FAILED(NPT_Result result) { return result != NPT_SUCCESS; }
// The name of a result code, for log lines.
const char* NPT_ResultText(NPT_Result result);

// Process-wide settings and limits of the UPnP control point.
class PLT_Constants {
 public:
  // The User-Agent of every M-SEARCH and every HTTP request of the control point.
  static void SetDefaultUserAgent(std::string userAgent);
  static std::string GetDefaultUserAgent();

  static constexpr Duration kDefaultDeviceLease = std::chrono::seconds(1800);
  static constexpr Duration kMinDeviceLease = std::chrono::seconds(60);
  // A longer announced age is cut to this, so that a place in the device
  // table is never held for a day by an announcement alone: when it ends,
  // the device is asked for its description again and stays if it answers.
  static constexpr Duration kMaxDeviceLease = std::chrono::minutes(30);
  // Longer ages are read as this one.
  static constexpr Duration kLongestAnnouncedLease = std::chrono::hours(24);

  // Outside input is capped: what is larger is refused.
  static constexpr size_t kMaxDatagramBytes = 8 * 1024;
  static constexpr size_t kMaxSsdpHeaders = 64;
  static constexpr size_t kMaxDescriptionBytes = 256 * 1024;
  static constexpr size_t kMaxServiceDescriptionBytes = 256 * 1024;
  static constexpr size_t kMaxSoapAnswerBytes = 256 * 1024;
  static constexpr size_t kMaxFieldChars = 1024;
  static constexpr size_t kMaxServicesPerDevice = 32;
  static constexpr size_t kMaxEmbeddedDevices = 16;
  static constexpr int kMaxDeviceDepth = 4;
  static constexpr size_t kMaxStateVariables = 512;
  static constexpr size_t kMaxIcons = 16;
  static constexpr size_t kMaxActionArguments = 64;
  // One root device with all of its embedded devices, in total.
  static constexpr size_t kMaxDevicesPerRoot = 32;
  static constexpr size_t kMaxServicesPerRoot = 64;
  static constexpr size_t kMaxServiceDescriptionBytesPerRoot = 1024 * 1024;
  // Root devices known or being described at once, in all and from one host.
  static constexpr size_t kMaxRootDevices = 64;
  static constexpr size_t kMaxRootDevicesPerHost = 8;
  // Description fetches under way at once, in all, to one host, and to the
  // hosts whose last fetch failed; the others wait.
  static constexpr size_t kMaxDescriptionFetches = 8;
  static constexpr size_t kMaxDescriptionFetchesPerHost = 1;
  static constexpr size_t kMaxDescriptionFetchesToFailedHosts = kMaxDescriptionFetches / 2;
  // Descriptions of new devices waiting or under way at once.
  static constexpr size_t kMaxPendingDescriptions = 64;
  // Descriptions of new devices begin at most one an interval across all
  // hosts, after a first burst.
  static constexpr size_t kDescriptionBurst = 16;
  static constexpr Duration kDescriptionInterval = std::chrono::seconds(2);
  // Hosts whose past fetches are remembered for the order of the queue.
  static constexpr size_t kMaxDescriptionHosts = 256;
  // Descriptions of new devices fetched from one host within the window.
  static constexpr size_t kMaxNewDevicesPerHost = 8;
  static constexpr Duration kNewDeviceWindow = std::chrono::seconds(60);

  static constexpr Duration kConnectTimeout = std::chrono::seconds(5);
  // A LAN device answers for its descriptions within a second.
  static constexpr Duration kDescriptionConnectTimeout = std::chrono::seconds(2);
  static constexpr Duration kDescriptionTimeout = std::chrono::seconds(4);
  static constexpr Duration kActionTimeout = std::chrono::seconds(20);
};

}  // namespace crvn
