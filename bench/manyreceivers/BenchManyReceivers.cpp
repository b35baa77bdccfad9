// Prints how soon a Cast TV is listed among many receivers, the TV reported
// to the program first or last: the seconds from the first report to the TV
// listed and to every receiver that answers listed, with the processor time,
// threads and resident memory of the process. The device layer is driven
// directly, on the host clock, as the scanner would drive it: "first" and
// "last" are the order in which the mDNS daemon reports the receivers to the
// program, which is not the order they were published in (avahi-daemon
// reports them about in reverse). Each receiver has a loopback address of
// its own, where its description either answers at once ("answering"), or
// a port takes connections and never answers ("silent"), or nothing listens
// and the connection is refused at once ("refusing"); "mixed" is half
// answering and half silent, the silent ones reported first. The TV always
// answers.
// Run as root in a loopback-only namespace:
//   unshare -n sh -c 'ip link set lo up; build/bench/manyreceivers/bench_many_receivers [counts...]'
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "tests/support/SilentPort.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using WallClock = std::chrono::steady_clock;

namespace {

constexpr char kTVAddress[] = "127.0.0.2";
constexpr double kLimit = 120;  // seconds waited for the TV, at most

double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

size_t threads() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

double residentMegabytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  return 0;
}

// The address of receiver `n`: 127.0.1.1, 127.0.1.2 ...; each run its own block.
std::string addressOf(int run, int n) {
  return "127." + std::to_string(1 + run) + "." + std::to_string(1 + n / 250) + "." +
         std::to_string(1 + n % 250);
}

// Description servers at port 8008 of many addresses, on one thread: each
// request is answered with a receiver's description, a uuid of its address.
class DescriptionServers {
 public:
  explicit DescriptionServers(const std::vector<std::string>& addresses) {
    for (const auto& address : addresses) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(8008);
      const int on = 1;
      inet_pton(AF_INET, address.c_str(), &at.sin_addr);
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 64) != 0) {
        std::fprintf(stderr, "cannot serve at %s\n", address.c_str());
        std::exit(1);
      }
      listeners_.push_back({fd, address});
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~DescriptionServers() {
    stop_ = true;
    thread_.join();
    for (const auto& [fd, address] : listeners_) close(fd);
  }

 private:
  void serve() {
    std::vector<pollfd> polled;
    for (const auto& [fd, address] : listeners_) polled.push_back({fd, POLLIN, 0});
    while (!stop_) {
      if (poll(polled.data(), polled.size(), 100) <= 0) continue;
      for (size_t i = 0; i < polled.size(); ++i) {
        if (!(polled[i].revents & POLLIN)) continue;
        const int connection = accept(polled[i].fd, nullptr, nullptr);
        if (connection < 0) continue;
        answer(connection, listeners_[i].second);
      }
    }
  }
  static void answer(int connection, const std::string& address) {
    timeval wait{1, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string request;
    char buffer[2048];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, size_t(got));
    }
    in_addr binary{};
    inet_pton(AF_INET, address.c_str(), &binary);
    char uuid[33];
    std::snprintf(uuid, sizeof uuid, "%08x000000000000000000000000", unsigned(ntohl(binary.s_addr)));
    const std::string body =
        "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
        "<friendlyName>TV " +
        address +
        "</friendlyName><manufacturer>Bench</manufacturer><modelName>Bench TV</modelName><UDN>uuid:" + uuid +
        "</UDN></device></root>";
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    (void)send(connection, response.data(), response.size(), MSG_NOSIGNAL);
    close(connection);
  }

  std::vector<std::pair<int, std::string>> listeners_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Listed {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, double> at;  // host -> seconds after the first announcement
};

struct Outcome {
  double tv = -1;   // seconds to the TV listed; negative: not within the limit
  double all = -1;  // seconds to every answering receiver listed
  double cpu = 0;   // processor seconds from the first announcement to the TV listed
  size_t threads = 0;
  double megabytes = 0;
};

enum class Kind { answering, silent, refusing, mixed };

const char* nameOf(Kind kind) {
  switch (kind) {
    case Kind::answering:
      return "answering";
    case Kind::silent:
      return "silent";
    case Kind::refusing:
      return "refusing";
    case Kind::mixed:
      return "mixed";
  }
  return "";
}

Outcome run(int runNumber, int count, Kind kind, bool tvFirst) {
  const int silentCount = kind == Kind::silent ? count : kind == Kind::mixed ? count / 2 : 0;
  const int answeringCount = kind == Kind::answering ? count : kind == Kind::mixed ? count - silentCount : 0;
  std::vector<std::string> addresses;
  for (int n = 0; n < count; ++n) addresses.push_back(addressOf(runNumber, n));
  std::vector<std::string> served{kTVAddress};
  std::vector<std::unique_ptr<test::SilentPort>> silent;
  for (int n = 0; n < silentCount; ++n)
    silent.push_back(std::make_unique<test::SilentPort>(addresses[size_t(n)], 8008));
  served.insert(served.end(), addresses.begin() + silentCount,
                addresses.begin() + silentCount + answeringCount);
  DescriptionServers servers(served);

  auto listed = std::make_shared<Listed>();
  auto controller = ChromecastController::create(mainQueuePtr());
  controller->setIsLocalAddress([](const std::string&) { return true; });
  controller->setRendererRegistry(
      {.addMediaRenderer =
           [listed, began = WallClock::now()](std::shared_ptr<CRVNRendererDevice> device) {
             std::lock_guard lock(listed->mutex);
             listed->at.emplace(device->host().value_or(""),
                                std::chrono::duration<double>(WallClock::now() - began).count());
             listed->changed.notify_all();
           },
       .removeDeviceWithUUID = [](const std::string&, const std::string&) {}});
  const double cpuBefore = processorSeconds();
  mainQueue().sync([&] {
    controller->scanChromecastDevices();
    auto announce = [&](const std::string& address, const std::string& name) {
      auto record = std::make_shared<OCDevice>(address, 8009);
      record->friendlyName = name;
      controller->receivers()->deviceDidComeOnline(record);
    };
    if (tvFirst) announce(kTVAddress, "Chromecast-tv");
    for (int n = 0; n < count; ++n) announce(addresses[size_t(n)], "Chromecast-" + std::to_string(n));
    if (!tvFirst) announce(kTVAddress, "Chromecast-tv");
  });
  Outcome outcome;
  {
    std::unique_lock lock(listed->mutex);
    const size_t wanted = size_t(answeringCount) + 1;
    listed->changed.wait_for(lock, std::chrono::duration<double>(kLimit),
                             [&] { return listed->at.count(kTVAddress) && listed->at.size() >= wanted; });
    if (listed->at.count(kTVAddress)) outcome.tv = listed->at[kTVAddress];
    if (listed->at.size() >= wanted) {
      outcome.all = 0;
      for (const auto& [host, seconds] : listed->at) outcome.all = std::max(outcome.all, seconds);
    }
  }
  outcome.cpu = processorSeconds() - cpuBefore;
  outcome.threads = threads();
  outcome.megabytes = residentMegabytes();
  mainQueue().sync([&] { controller->stopScanningChromecastDevices(); });
  controller.reset();
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {30, 100, 300, 1000, 2000};
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  setMainQueue(SerialQueue::create("main"));
  test::TempHome home;
  std::printf("%6s %10s %9s %9s %9s %9s %9s %9s\n", "others", "kind", "TV told", "TV s", "all s", "cpu s",
              "threads", "RSS MB");
  int runNumber = 0;
  for (const int count : counts)
    for (const Kind kind : {Kind::answering, Kind::silent, Kind::refusing, Kind::mixed}) {
      // Up to 1,000 of one kind; the mixed ones from 2,000 (1,000 of each).
      if (kind == Kind::mixed ? count < 2000 : count > 1000) continue;
      for (const bool tvFirst : {true, false}) {
        const Outcome outcome = run(runNumber++ % 100, count, kind, tvFirst);
        std::printf("%6d %10s %9s %9.1f %9.1f %9.2f %9zu %9.1f\n", count, nameOf(kind),
                    tvFirst ? "first" : "last", outcome.tv, outcome.all, outcome.cpu, outcome.threads,
                    outcome.megabytes);
        std::fflush(stdout);
      }
    }
  return 0;
}
