#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastRegistrations.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ListedReceiverHeartbeats.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/LostReceiverProbe.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceScanner.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ReceiverSearchSettling.h"
#include "platform/net/DescriptionFetchQueue.h"
#include "platform/text/RefusalLog.h"

namespace crvn {

class ChromecastController;

// The Cast receivers of the process: keeps those the scanner finds as
// renderer devices of the controller, reads their descriptions (retried
// while they stay announced), hands the described ones to the renderer
// registry, takes off the list those that leave or stop answering, and
// searches again while a receiver that stopped answering is missing.
// Availability changes are posted as the controller's notifications; the
// registry hears when a search has settled (ReceiverSearchSettling).
class ChromecastReceivers : public OCDeviceScannerListener,
                            public std::enable_shared_from_this<ChromecastReceivers> {
 public:
  static constexpr const char* kClassName = "ChromecastReceivers";
  // A receiver whose description could not be read is asked again after 1,
  // 2, 4 ... s, at most a minute apart, while it stays announced: one whose
  // web service comes up a few seconds after its announcement is read within
  // the search's time-out.
  static constexpr Duration kDescriptionRetryDelay = std::chrono::seconds(1);
  static constexpr Duration kMaxDescriptionRetryDelay = std::chrono::seconds(60);
  // While a receiver that stopped answering is missing, the search is made
  // anew this often: a receiver that answers again is then found without
  // announcing itself.
  static constexpr Duration kRenewSearchInterval = std::chrono::seconds(30);
  // Receivers listed at one address; more are announcements of no real device.
  static constexpr size_t kMaxDevicesPerAddress = 4;
  // Receivers' description fetches: 64 under way, one an address, so that
  // the order in which the mDNS daemon reports the receivers matters
  // little. A first try at an address gets a second, which a receiver on
  // the local network needs a fraction of, so that 300 announced receivers
  // that never answer hold a TV announced among them up for about 5 s, and
  // 1,000 for about 16 s; a receiver that ran out of time is tried again
  // with the request's own time-outs, behind every first try, at most 32 at
  // once in turn with the others that failed. All the receivers announced
  // are held waiting in the order they came (only a flood of more forged
  // announcements is refused). First tries never wait for a rate: the tries
  // that follow a failure make 20 new fetches a second at most, after a
  // burst, so that a receiver that refuses at once costs no other its turn.
  static constexpr DescriptionFetchQueue::Limits kDescriptionFetchLimits{
      .fetches = 64,
      .fetchesPerHost = 1,
      .fetchesToFailedHosts = 32,
      .newDevices = 2048,
      .burst = 64,
      .interval = std::chrono::milliseconds(50),
      .rateEveryHost = false,
      .hosts = 4096,
      .firstTryTimeout = std::chrono::seconds(1)};

  // What the receivers need of the renderer registry; called on the main
  // queue. A removal names the uuid and the address of the device leaving.
  // A search (scan or reload) has settled: the receivers it found are listed.
  struct RendererRegistry {
    std::function<void(std::shared_ptr<CRVNRendererDevice>)> addMediaRenderer;
    std::function<void(const std::string& uuid, const std::string& host)> removeDeviceWithUUID;
    std::function<void()> searchDidSettle = {};
  };

  // The devices made are the controller's; the scanner reports on the given queue.
  static std::shared_ptr<ChromecastReceivers> create(std::shared_ptr<DispatchQueue> scanQueue,
                                                     std::weak_ptr<ChromecastController> controller);

  void setRendererRegistry(RendererRegistry registry);
  // Which resolved addresses the scanner accepts (tests accept loopback);
  // empty: addresses of other hosts on a local network of this computer.
  void setIsLocalAddress(std::function<bool(const std::string&)> isLocalAddress);
  void scan();
  void stopScanning();
  // Forgets every receiver and searches anew, while a search runs.
  void reload();
  std::vector<std::shared_ptr<ChromecastDevice>> devices() const;
  // A record of the receiver of that uuid is left at the address and port of
  // `place`: one described and listed there, or one missed there (it
  // stopped answering while its announcement went on) whose announcement has
  // not moved to another address, as a renumbered receiver's does (the
  // same service instance, described elsewhere). A missed one is matched by
  // its instance name when `place` has one, by its address otherwise.
  bool keepsRecordAt(const std::string& uuid, const OCDevice& place) const;
  // The TV the user chose (its uuid and address), or none: where it was
  // listed is kept for its return while it is chosen
  // (ChromecastRegistrations), and its device at that address is probed as
  // the TV from now on. A host elsewhere that repeats its uuid is not.
  void setChosenReceiver(std::optional<std::string> uuid, const std::string& address);
  bool isChosen(const std::string& uuid, const std::string& address) const;
  // A play starts at that receiver: its device is probed as the TV from now on.
  void becameTheTV(const OCDevice& record);
  // When the listed receivers are probed.
  const std::shared_ptr<ListedReceiverHeartbeats>& heartbeats() const { return heartbeats_; }

  // Runs a receiver's description fetch in turn with the others, on the main
  // queue: one under way an address, an address whose last fetch failed
  // behind every other, an address not fetched from before first (see
  // DescriptionFetchQueue). A fetch refused for want of room completes with
  // an error.
  void fetchDescription(DescriptionFetchQueue::Job job);
  // A device whose heartbeat lost its receiver: that device alone leaves.
  // Its receiver is probed on while it is still announced (LostReceiverProbe),
  // and listed again as soon as it answers.
  void deviceDidStopAnswering(const std::shared_ptr<ChromecastDevice>& device);

  // OCDeviceScannerListener
  void deviceDidComeOnline(const std::shared_ptr<OCDevice>& device) override;
  // A goodbye takes a receiver off the list only once its address no longer
  // answers: a described one stays for as long as its heartbeat is answered,
  // and an undescribed one is asked for its description at once.
  void deviceDidGoOffline(const std::shared_ptr<OCDevice>& device) override;
  void searchDidFindAllForNow() override;

 private:
  ChromecastReceivers(std::shared_ptr<DispatchQueue> scanQueue,
                      std::weak_ptr<ChromecastController> controller);
  void clearDeviceList();
  // Those devices (by address) are the TV now: a probe of theirs waiting for its turn runs at once.
  void probeAsTheTV(const std::vector<const void*>& devices);
  // Described devices listed at each address.
  DescriptionFetchQueue::Roots describedDevicesByAddress() const;
  // Reads the description of a listed device; a failure is retried later,
  // and the search awaits the device until it is described or leaves.
  void describe(const std::shared_ptr<ChromecastDevice>& castDevice);
  // Main queue: hands a described device to the registry, unless it left or
  // is a listed receiver again (ChromecastRegistrations).
  void registerDescribed(const std::shared_ptr<ChromecastDevice>& found);
  // Main queue: the registry hears that the search has settled.
  void searchDidSettle(bool timedOut);
  // False when the device is no longer listed, so that nothing is read again.
  bool retryDescriptionLater(const std::shared_ptr<ChromecastDevice>& castDevice);
  // Reads at once the description of an undescribed receiver whose goodbye came.
  void askAfterGoodbye(const std::shared_ptr<ChromecastDevice>& castDevice);
  // A receiver whose description could not be read after its goodbye leaves
  // the list; true when it did.
  bool leavesAfterGoodbye(const std::shared_ptr<ChromecastDevice>& castDevice);
  // Renews the search every kRenewSearchInterval while a lost receiver is missing: still
  // announced, not listed again.
  void renewSearchWhileReceiversAreLost();
  // Main queue: whether the receiver of that service name and address is
  // still missed, and still announced; its probe ends when it is not.
  bool stillMissed(const std::pair<std::string, std::string>& lost);
  // Main queue: the probe of a lost receiver was answered by its own
  // description: it is found again, as a new resolution of its record finds it.
  void lostReceiverAnswers(const std::shared_ptr<OCDevice>& record);
  // Devices that left the list leave the registry; a device that waited
  // behind a leaving one is listed once that one has gone. False when none
  // of them was listed there, so that the device lists have nothing to change.
  bool removeDevices(const std::vector<std::shared_ptr<ChromecastDevice>>& removed);
  void postAvailabilityChangeLater();

  const std::weak_ptr<ChromecastController> controller_;
  std::shared_ptr<OCDeviceScanner> chromecastScanner_;
  // The main queue, where the description fetches are ordered.
  const std::shared_ptr<DispatchQueue> descriptionQueue_;
  // Used on descriptionQueue_ only.
  std::shared_ptr<DescriptionFetchQueue> descriptionFetches_;
  std::atomic<bool> allowNewDevices_{false};
  // Whether the search begun by scan() has settled; set once, at creation.
  std::shared_ptr<ReceiverSearchSettling> settling_;
  // Goodbyes of described receivers, which change nothing: a line an episode.
  RefusalLog goodbyes_{"goodbyes"};
  // Goodbyes of receivers being described, which ask their addresses: a line an episode.
  RefusalLog earlyGoodbyes_{"goodbyes of receivers being described"};

  mutable std::mutex mutex_;  // every field below
  std::vector<std::shared_ptr<ChromecastDevice>> chromeCastDevices_;
  RendererRegistry registry_;
  struct DescriptionRetry {
    Cancelable pending;
    int failures = 0;
  };
  std::map<const ChromecastDevice*, DescriptionRetry> descriptionRetries_;
  // Which devices the registry lists for each uuid: one for each host that
  // claims it; another at the same host waits until the listed one leaves.
  ChromecastRegistrations registrations_;
  // Receivers that stopped answering and are not listed again at their
  // address: by service name and address, the uuid and name that the
  // receiver lost there was described with. Only its own description there
  // finds it again.
  struct LostReceiver {
    std::string uuid;
    std::string name;
  };
  std::map<std::pair<std::string, std::string>, LostReceiver> lostReceivers_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<LostReceiverProbe>> lostProbes_;
  // Whose turn it is to probe, however many receivers are lost.
  const std::shared_ptr<LostReceiverProbeTurns> probeTurns_ = LostReceiverProbeTurns::create();
  const std::shared_ptr<ListedReceiverHeartbeats> heartbeats_ = ListedReceiverHeartbeats::create();
  std::optional<std::string> chosenUUID_;
  std::string chosenAddress_;
  // Undescribed receivers whose goodbye came since they were last announced.
  std::set<const ChromecastDevice*> farewells_;
  Cancelable searchRenewal_;
  bool renewalScheduled_ = false;
  // Refusals of announced receivers, one line an episode: any host may
  // announce them, as often as it likes.
  RefusalLog crowdedAddresses_{"Cast receiver announcements"};
  RefusalLog repeatedUuids_{"Cast receivers"};
  RefusalLog otherHosts_{"announcements of known Cast receivers at other addresses"};
};

}  // namespace crvn
