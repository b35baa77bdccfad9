#pragma once

#include <optional>
#include <string>

namespace crvn {

// Phy modes in the desktop numbering.
constexpr int kWifiPhyModeUnknown = 0;
constexpr int kWifiPhyMode11a = 1;
constexpr int kWifiPhyMode11b = 2;
constexpr int kWifiPhyMode11g = 3;
constexpr int kWifiPhyMode11n = 4;
constexpr int kWifiPhyMode11ac = 5;

struct WifiDetails {
  std::string ssid;
  int txBitrateMbps = 0;
  int phyMode = kWifiPhyModeUnknown;
};

// What the station entry of the access point tells about the last transmit
// rate, plus the frequency the interface is on.
struct StationRateInfo {
  bool ht = false;   // an HT (802.11n) MCS was used
  bool vht = false;  // a VHT (802.11ac) MCS was used
  bool he = false;   // an HE (802.11ax) or EHT (802.11be) MCS was used
  int frequencyMHz = 0;
  int bitrate100kbps = 0;  // 0 when not reported
};

// VHT -> 802.11ac, HT -> 802.11n. Legacy rates on 5 GHz -> 802.11a; on
// 2.4 GHz, up to 11 Mbit/s -> 802.11b, above -> 802.11g. HE and EHT have no
// number of their own, so they, and whatever cannot be told apart, are 0.
int phyModeFromStation(const StationRateInfo& station);

// The network, transmit rate and phy mode of a wireless interface, read
// through nl80211 in the calling thread's network namespace; all fields are
// empty or 0 while it is not connected. Empty when the interface is not
// wireless or nl80211 is absent.
std::optional<WifiDetails> readWifiDetails(const std::string& interface);

}  // namespace crvn
