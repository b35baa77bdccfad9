// Pulls the framed CMAF stream of "/spiegel?chunked=true" from the streaming
// server on loopback with 1 and with 20 clients at once, each client reading
// the given number of MiB (200 by default), and prints the throughput and the
// server's CPU time per MiB. The host delegate hands out a ready 1 MiB
// fragment on every pull, so the figures are the server's alone.
//
//   bench_server [MiB per client] [clients...]
// Run it in a loopback-only network namespace: unshare -n sh -c 'ip link set lo up; bench_server'

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/streaming/CRVNHTTPServer.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "platform/dispatch/AsioMainQueue.h"
#include "platform/dispatch/MainQueue.h"

using namespace crvn;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double k4KBitRate = 25e6;  // bits per second
constexpr size_t kFragmentBytes = 1024 * 1024;

class BenchDelegate : public CorvaneTVDelegate {
 public:
  BenchDelegate() : fragment_(kFragmentBytes) {
    for (size_t i = 0; i < fragment_.size(); ++i) fragment_[i] = uint8_t(i * 31);
  }
  bool respondsTo(CorvaneTVDelegateMember member) const override {
    return member == CorvaneTVDelegateMember::readCMAFFragmentsOfMaxLength ||
           member == CorvaneTVDelegateMember::isIdle;
  }
  void readCMAFFragmentsOfMaxLength(uint64_t, CMAFCompletion completion) override {
    completion(fragment_, 0, 33333333, ++sequence_, 1);
  }
  bool isIdle() override { return false; }

 private:
  Data fragment_;
  std::atomic<int64_t> sequence_{0};
};

class BenchHost : public CRVNStreamHost {
 public:
  explicit BenchHost(CorvaneTVDelegate* delegate) : delegate_(delegate) {}
  CorvaneTVDelegate* delegate() override { return delegate_; }
  bool CHROMECAST_SUPPORT() override { return true; }

 private:
  CorvaneTVDelegate* delegate_;
};

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct ClientResult {
  size_t bytes = 0;
  double seconds = 0;
  double cpu = 0;  // the client thread's own CPU time
  bool ok = false;
};

ClientResult pull(uint16_t port, size_t wanted) {
  ClientResult result;
  const double cpuStart = cpuSeconds(RUSAGE_THREAD);
  const auto start = std::chrono::steady_clock::now();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request =
        "GET " +
        CRVNStreamToken::appendedTo("/spiegel?alias=CAST&chunked=true", CRVNStreamToken::screenToken()) +
        " HTTP/1.1\r\nHost: bench\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
      std::vector<char> buffer(1 << 20);
      bool headDone = false;
      std::string head;
      while (result.bytes < wanted) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        size_t body = size_t(n);
        if (!headDone) {
          head.append(buffer.data(), size_t(n));
          const size_t end = head.find("\r\n\r\n");
          if (end == std::string::npos) continue;
          headDone = true;
          body = head.size() - end - 4;
        }
        result.bytes += body;
      }
      result.ok = result.bytes >= wanted;
    }
  }
  if (fd >= 0) close(fd);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpu = cpuSeconds(RUSAGE_THREAD) - cpuStart;
  return result;
}

bool run(uint16_t port, size_t clients, size_t mibPerClient) {
  const size_t wanted = mibPerClient * size_t(kMiB);
  std::vector<ClientResult> results(clients);
  std::vector<std::thread> threads;
  const double cpuStart = cpuSeconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < clients; ++i) threads.emplace_back([&, i] { results[i] = pull(port, wanted); });
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double clientCpu = 0, slowest = 1e300;
  size_t total = 0;
  bool ok = true;
  for (const auto& result : results) {
    clientCpu += result.cpu;
    total += result.bytes;
    ok = ok && result.ok;
    slowest = std::min(slowest, double(result.bytes) * 8 / result.seconds);
  }
  const double serverCpu = cpuSeconds(RUSAGE_SELF) - cpuStart - clientCpu;
  const double mib = double(total) / kMiB;
  const bool fastEnough = ok && slowest >= 5 * k4KBitRate;
  std::printf(
      "%3zu client(s): %8.0f MiB in %6.2f s  %8.1f MiB/s in all  slowest client %8.1f Mbit/s (%5.1fx 4K)"
      "  server CPU %6.3f ms/MiB  %s\n",
      clients, mib, seconds, mib / seconds, slowest / 1e6, slowest / k4KBitRate,
      serverCpu * 1000 / std::max(mib, 1e-9), fastEnough ? "ok" : "TOO SLOW");
  return fastEnough;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  std::vector<size_t> clientCounts;
  for (int i = 2; i < argc; ++i) clientCounts.push_back(std::strtoul(argv[i], nullptr, 10));
  if (clientCounts.empty()) clientCounts = {1, 20};

  auto main = AsioMainQueue::create();
  setMainQueue(main);
  std::thread mainThread([&] { main->run(); });

  BenchDelegate delegate;
  CRVNStreamHost::install(std::make_shared<BenchHost>(&delegate));
  bool ok = false;
  {
    auto server = CRVNHTTPServer::create();
    server->setInterface("127.0.0.1");
    server->setPortRange(18080, 18180);
    std::error_code error;
    if (server->start(error)) {
      std::printf("bench_server: %zu MiB per client from /spiegel?chunked=true on 127.0.0.1:%u\n", mib,
                  unsigned(server->port()));
      ok = true;
      for (size_t clients : clientCounts) ok = run(server->port(), clients, mib) && ok;
      server->stop();
    } else {
      std::fprintf(stderr, "the server did not start: %s\n", error.message().c_str());
    }
  }
  main->stop();
  mainThread.join();
  return ok ? 0 : 1;
}
