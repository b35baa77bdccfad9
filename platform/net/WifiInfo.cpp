#include "platform/net/WifiInfo.h"

#include <linux/nl80211.h>
#include <net/if.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace crvn {

namespace {

constexpr size_t kMaxSsidLength = 32;

struct SocketDeleter {
  void operator()(nl_sock* sock) const { nl_socket_free(sock); }
};
using SocketPtr = std::unique_ptr<nl_sock, SocketDeleter>;

struct InterfaceReply {
  std::string ssid;
  int frequencyMHz = 0;
};

struct StationReply {
  bool seen = false;
  StationRateInfo rate;
};

bool parseAttributes(nl_msg* message, nlattr** table) {
  auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(message)));
  return nla_parse(table, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0),
                   nullptr) == 0;
}

int onInterface(nl_msg* message, void* argument) {
  auto* reply = static_cast<InterfaceReply*>(argument);
  nlattr* table[NL80211_ATTR_MAX + 1] = {};
  if (!parseAttributes(message, table)) return NL_SKIP;
  if (const nlattr* ssid = table[NL80211_ATTR_SSID]) {
    const size_t length = std::min<size_t>(nla_len(ssid), kMaxSsidLength);
    reply->ssid.assign(static_cast<const char*>(nla_data(ssid)), length);
  }
  if (nlattr* frequency = table[NL80211_ATTR_WIPHY_FREQ])
    reply->frequencyMHz = static_cast<int>(nla_get_u32(frequency));
  return NL_SKIP;
}

// Reads the first station of the dump: on a client interface, the access point.
int onStation(nl_msg* message, void* argument) {
  auto* reply = static_cast<StationReply*>(argument);
  if (reply->seen) return NL_SKIP;
  nlattr* table[NL80211_ATTR_MAX + 1] = {};
  nlattr* station[NL80211_STA_INFO_MAX + 1] = {};
  nlattr* rate[NL80211_RATE_INFO_MAX + 1] = {};
  if (!parseAttributes(message, table) || !table[NL80211_ATTR_STA_INFO]) return NL_SKIP;
  if (nla_parse_nested(station, NL80211_STA_INFO_MAX, table[NL80211_ATTR_STA_INFO], nullptr) < 0)
    return NL_SKIP;
  reply->seen = true;
  if (!station[NL80211_STA_INFO_TX_BITRATE] ||
      nla_parse_nested(rate, NL80211_RATE_INFO_MAX, station[NL80211_STA_INFO_TX_BITRATE], nullptr) < 0)
    return NL_SKIP;
  if (rate[NL80211_RATE_INFO_BITRATE32])
    reply->rate.bitrate100kbps = static_cast<int>(nla_get_u32(rate[NL80211_RATE_INFO_BITRATE32]));
  else if (rate[NL80211_RATE_INFO_BITRATE])
    reply->rate.bitrate100kbps = nla_get_u16(rate[NL80211_RATE_INFO_BITRATE]);
  reply->rate.ht = rate[NL80211_RATE_INFO_MCS] != nullptr;
  reply->rate.vht = rate[NL80211_RATE_INFO_VHT_MCS] != nullptr;
  reply->rate.he = rate[NL80211_RATE_INFO_HE_MCS] != nullptr || rate[NL80211_RATE_INFO_EHT_MCS] != nullptr;
  return NL_SKIP;
}

int onError(sockaddr_nl*, nlmsgerr* error, void* argument) {
  *static_cast<int*>(argument) = error->error < 0 ? error->error : -EIO;
  return NL_STOP;
}

int onDone(nl_msg*, void* argument) {
  *static_cast<int*>(argument) = 0;
  return NL_STOP;
}

// Sends one nl80211 command for the interface and feeds each reply to the
// handler until the kernel acknowledges, ends the dump or fails. The socket's
// receive time-out bounds every wait.
bool request(nl_sock* sock, int family, uint8_t command, int flags, unsigned interfaceIndex,
             nl_recvmsg_msg_cb_t handler, void* reply) {
  nl_msg* message = nlmsg_alloc();
  nl_cb* callbacks = nl_cb_alloc(NL_CB_DEFAULT);
  int status = 1;
  bool sent = false;
  if (message && callbacks && genlmsg_put(message, NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, flags, command, 0) &&
      nla_put_u32(message, NL80211_ATTR_IFINDEX, interfaceIndex) == 0) {
    nl_cb_set(callbacks, NL_CB_VALID, NL_CB_CUSTOM, handler, reply);
    nl_cb_set(callbacks, NL_CB_FINISH, NL_CB_CUSTOM, onDone, &status);
    nl_cb_set(callbacks, NL_CB_ACK, NL_CB_CUSTOM, onDone, &status);
    nl_cb_err(callbacks, NL_CB_CUSTOM, onError, &status);
    sent = nl_send_auto(sock, message) >= 0;
  }
  while (sent && status > 0) {
    // 0 means the time-out passed with nothing received.
    if (nl_recvmsgs_report(sock, callbacks) <= 0 && status > 0) status = -ETIMEDOUT;
  }
  if (callbacks) nl_cb_put(callbacks);
  if (message) nlmsg_free(message);
  return sent && status == 0;
}

}  // namespace

int phyModeFromStation(const StationRateInfo& station) {
  if (station.he) return kWifiPhyModeUnknown;
  if (station.vht) return kWifiPhyMode11ac;
  if (station.ht) return kWifiPhyMode11n;
  if (station.frequencyMHz >= 4900 && station.frequencyMHz < 5900) return kWifiPhyMode11a;
  if (station.frequencyMHz >= 2400 && station.frequencyMHz < 2500 && station.bitrate100kbps > 0)
    return station.bitrate100kbps <= 110 ? kWifiPhyMode11b : kWifiPhyMode11g;
  return kWifiPhyModeUnknown;
}

std::optional<WifiDetails> readWifiDetails(const std::string& interface) {
  const unsigned index = if_nametoindex(interface.c_str());
  if (index == 0) return std::nullopt;
  SocketPtr sock(nl_socket_alloc());
  if (!sock || genl_connect(sock.get()) != 0) return std::nullopt;
  const timeval timeout{2, 0};
  setsockopt(nl_socket_get_fd(sock.get()), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  const int family = genl_ctrl_resolve(sock.get(), "nl80211");
  if (family < 0) return std::nullopt;

  // Not a wireless interface: nl80211 refuses it.
  InterfaceReply link;
  if (!request(sock.get(), family, NL80211_CMD_GET_INTERFACE, 0, index, onInterface, &link))
    return std::nullopt;
  WifiDetails details;
  if (link.ssid.empty()) return details;
  details.ssid = link.ssid;
  StationReply station;
  if (request(sock.get(), family, NL80211_CMD_GET_STATION, NLM_F_DUMP, index, onStation, &station) &&
      station.seen) {
    station.rate.frequencyMHz = link.frequencyMHz;
    details.txBitrateMbps = station.rate.bitrate100kbps / 10;
    details.phyMode = phyModeFromStation(station.rate);
  }
  return details;
}

}  // namespace crvn
