#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/DescriptionFetchQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/text/RefusalLog.h"
#include "platform/upnp/PLT_CtrlPointListener.h"
#include "platform/upnp/SsdpPacket.h"
#include "platform/upnp/SsdpTransport.h"

namespace crvn {

// The UPnP control point: sends M-SEARCH requests, hears search answers and
// announcements, fetches and checks device and service descriptions, keeps
// the root devices with their leases, sends SOAP actions, and tells its
// listeners. All of its state lives on its one queue.
//
// Outside input is not trusted: a description is fetched only from an http
// LOCATION whose host is the sender's own address and on the local network;
// every URL of a description must be on that host; a goodbye is heard only
// from the host a device was described from; descriptions and answers
// are capped and parsed without DTD entities; the roots known or being
// described from one host are capped, and a lease is at most half an hour.
// When the device table is full, a new root takes the place of one that
// offers nothing the program uses, or of one of a host that holds more
// roots than its share. Only the service descriptions the program reads are
// fetched. Descriptions are fetched a few at a time, on their own threads
// (see DescriptionFetchQueue), so that hosts that never answer delay
// neither other devices nor actions; a host gets only a few new devices
// described a minute, all hosts together a few more, and an announcement
// names a new device only when it is of a kind the program uses.
class PLT_CtrlPoint : public std::enable_shared_from_this<PLT_CtrlPoint> {
 public:
  // Runs the request and calls the completion once, on any thread.
  using Fetch = std::function<void(HttpRequest, std::function<void(HttpResponse)>)>;
  // As Fetch; the handle (may be empty) cancels the request.
  using DescriptionFetch = std::function<HttpStreamHandle(HttpRequest, std::function<void(HttpResponse)>)>;
  using TransportOpener = std::function<std::shared_ptr<SsdpTransport>(const std::string& lanAddress)>;
  using Logger = std::function<void(const std::string&)>;

  struct Environment {
    std::shared_ptr<DispatchQueue> queue{};  // none: a serial queue of its own with the real transport
    TransportOpener openTransport{};         // none: UDP on the queue (a SerialQueue)
    Fetch fetch{};                           // actions; none: the platform HTTP client
    // Descriptions; none: `fetch` when given, else a request on a thread of its own.
    DescriptionFetch describe{};
    // The LAN address searches go out on; none: no search is sent.
    std::function<std::optional<std::string>()> lanAddress{};
    // Whether an address is on the local network; none: the interfaces' subnets.
    std::function<bool(const std::string&)> isLocalAddress{};
  };

  static std::shared_ptr<PLT_CtrlPoint> Create(Environment environment);
  ~PLT_CtrlPoint();
  PLT_CtrlPoint(const PLT_CtrlPoint&) = delete;
  PLT_CtrlPoint& operator=(const PLT_CtrlPoint&) = delete;

  static NPT_Result SetUserAgent(std::string userAgent);
  static std::string GetUserAgent();

  void SetLogger(Logger logger);
  // Listeners are held weakly and told in the order added.
  void AddListener(std::weak_ptr<PLT_CtrlPointListener> listener);

  NPT_Result Start();
  // Closes the transport and ends the leases' timers; the devices stay known.
  NPT_Result Stop();

  // One M-SEARCH for the target (sent `frequency` 0: once), after the delay.
  NPT_Result Search(std::string target, int mx = 5, Duration initialDelay = Duration::zero());
  // Fetches the description at the URL for that uuid, unless the uuid is
  // known or being described; the URL must be http and on the local network.
  NPT_Result InspectDevice(const std::string& location, const std::string& uuid,
                           Duration leaseTime = PLT_Constants::kDefaultDeviceLease);
  // Sends the action to its service's control URL; the listeners hear its
  // outcome exactly once, on the queue (a failure to send included).
  NPT_Result InvokeAction(std::shared_ptr<PLT_Action> action, PLT_UserData userData);

  // The device (and its embedded devices) leave: the listeners are told
  // first. Return once done.
  NPT_Result RemoveDeviceByReference(PLT_DeviceDataReference device);
  NPT_Result RemoveDeviceByUUID(const std::string& uuid, bool returnRoot);
  // Takes every root off the list; the renderer, Roku and DIAL roots are
  // removed with their listeners told, the others silently.
  NPT_Result RemoveRendererRootDevices();
  // Whether the address is on the local network (as descriptions are fetched).
  bool IsLocalAddress(const std::string& address) const { return env_.isLocalAddress(address); }
  // Answers and announcements for that uuid are dropped.
  void IgnoreUUID(std::string uuid);
  std::vector<PLT_DeviceDataReference> GetRootDevices();

  // The device uuid a search answer names, or none when it is refused.
  static std::optional<std::string> CheckSearchResponse(const SsdpPacket& response);

  // Feeds a datagram as the transport would (the transport calls it).
  void OnDatagram(const std::string& datagram, const std::string& fromAddress, bool multicast);

 private:
  explicit PLT_CtrlPoint(Environment environment);
  void log(const std::string& message) const;
  void onQueue(std::function<void()> work);
  void syncOnQueue(const std::function<void()>& work);
  bool ensureTransport();
  void handleDatagram(const std::string& datagram, const std::string& fromAddress, bool multicast);
  void processAnnouncement(const std::string& uuid, const std::string& location,
                           const std::string& fromAddress, Duration lease, bool mayDescribe = true);
  void fetchDescription(const PLT_HttpUrl& location, const std::string& uuid, Duration lease);
  // Roots known, and with those being described.
  size_t knownRootsOf(const std::string& host) const;
  size_t rootsOfHost(const std::string& host) const;
  bool mayDescribeNewDeviceOf(const std::string& host);
  // The root that gives way to a new root of the host when the table is
  // full, or none.
  PLT_DeviceDataReference rootGivingWayTo(const std::string& host, bool newcomerUsed) const;
  bool takePlaceFor(const PLT_DeviceDataReference& root);
  // Whether the host gave what was asked (these two).
  bool onDescription(const PLT_HttpUrl& location, const std::string& uuid, Duration lease,
                     HttpResponse response);
  void fetchNextServiceDescription(const std::string& rootUUID);
  bool onServiceDescription(const std::string& rootUUID, std::shared_ptr<PLT_Service> service,
                            PLT_DeviceDataReference device, HttpResponse response);
  std::shared_ptr<PLT_Service> nextUsedService(const PLT_DeviceDataReference& root) const;
  bool isReady(const PLT_DeviceDataReference& root) const;
  void notifyAdded(const PLT_DeviceDataReference& root);
  // By value: the caller's reference may point into the table the root leaves.
  void removeRoot(PLT_DeviceDataReference root, bool tellListeners);
  void armLease(const std::string& rootUUID, Duration lease);
  void confirmRoot(const PLT_DeviceDataReference& root, Duration lease);
  PLT_DeviceDataReference findRootHolding(const std::string& uuid) const;
  bool holdsRoot(const PLT_DeviceDataReference& root) const;
  // Whether the root is still held, asked later from any queue job.
  std::function<bool()> whileHeld(const PLT_DeviceDataReference& root);
  std::vector<std::shared_ptr<PLT_CtrlPointListener>> listeners() const;
  HttpRequest request(std::string method, std::string url, size_t maxBytes, Duration timeout) const;
  HttpRequest descriptionRequest(std::string url, size_t maxBytes) const;

  Environment env_;
  mutable std::mutex configMutex_;  // logger and listeners
  Logger logger_;
  RefusalLog goodbyeRefusals_{"goodbyes"};  // from hosts other than the device's own
  std::vector<std::weak_ptr<PLT_CtrlPointListener>> listeners_;
  std::shared_ptr<SsdpTransport> transport_;
  bool started_ = false;
  std::vector<PLT_DeviceDataReference> roots_;
  std::map<std::string, std::string> describing_;  // uuid to host, while its description is fetched
  std::shared_ptr<DescriptionFetchQueue> fetchQueue_;
  std::map<std::string, std::deque<TimePoint>> newDevicesByHost_;  // description fetches begun
  std::map<std::string, size_t> serviceBytes_;                     // service descriptions read, by root uuid
  std::set<std::string> ignored_;
  std::map<std::string, Cancelable> leases_;  // by root uuid
};

}  // namespace crvn
