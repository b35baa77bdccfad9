#include "platform/tls/TlsClientConnection.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/dispatch/SerialQueue.h"
#include "tests/platform/RecordingClient.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// A TLS peer on loopback that completes the handshake and then never reads,
// as a receiver that hangs does.
class StalledTlsPeer {
 public:
  StalledTlsPeer()
      : context_(ssl::context::tls_server),
        acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    const auto key = (dir_.path() / "key.pem").string();
    const auto cert = (dir_.path() / "cert.pem").string();
    ok_ = test::runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                            "/CN=Stalled", "-days", "2", "-keyout", key, "-out", cert}) == 0;
    if (!ok_) return;
    context_.use_certificate_chain_file(cert);
    context_.use_private_key_file(key, ssl::context::pem);
    port_ = acceptor_.local_endpoint().port();
    stream_.emplace(io_, context_);
    thread_ = std::thread([this] {
      boost::system::error_code ec;
      acceptor_.accept(stream_->lowest_layer(), ec);
      if (!ec) stream_->handshake(ssl::stream_base::server, ec);
      std::unique_lock lock(mutex_);
      done_.wait(lock, [this] { return stopping_; });
    });
  }
  ~StalledTlsPeer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    done_.notify_all();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }

 private:
  test::TempDir dir_;
  asio::io_context io_;
  ssl::context context_;
  tcp::acceptor acceptor_;
  std::optional<ssl::stream<tcp::socket>> stream_;  // made once the certificate is loaded
  bool ok_ = false;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool stopping_ = false;
};

using Client = test::RecordingClient<TlsClientConnection>;

// Queues 64 KiB; the bytes queued after.
size_t writeChunk(Client& client) {
  client.write(std::string(64 * 1024, 'x'));
  return client.queuedBytes();
}

}  // namespace

TEST(TlsClientConnectionTest, APeerThatStopsReadingFailsTheConnectionWhenTheQueueIsFull) {
  test::FakeMainLoop loop;  // no time passes: only the bound can end it
  StalledTlsPeer peer;
  ASSERT_TRUE(peer.ok());
  Client client;
  client.open("127.0.0.1", peer.port());
  ASSERT_TRUE(client.waitUntil([&] { return client.opened; }));
  size_t chunks = 0;
  for (; chunks < 4096 && client.failure().empty(); ++chunks) {
    const size_t queued = writeChunk(client);
    ASSERT_LE(queued, TlsClientConnection::kMaxQueuedBytes);
  }
  EXPECT_NE(client.failure(), "");
  EXPECT_LT(chunks, 4096u);
}

TEST(TlsClientConnectionTest, AWriteThatDoesNotGoOutFailsTheConnectionAfterTheTimeOut) {
  test::FakeMainLoop loop;
  StalledTlsPeer peer;
  ASSERT_TRUE(peer.ok());
  Client client;
  client.open("127.0.0.1", peer.port());
  ASSERT_TRUE(client.waitUntil([&] { return client.opened; }));
  // Fill the socket buffers until a write stays half-sent (the queue stops
  // draining), well below the bound.
  size_t queued = 0;
  int still = 0;
  for (int round = 0; round < 500 && still < 10; ++round) {
    while (queued < 256 * 1024) queued = writeChunk(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t now = client.queuedBytes();
    still = now == queued ? still + 1 : 0;
    queued = now;
  }
  ASSERT_EQ(still, 10);
  ASSERT_LT(queued, TlsClientConnection::kMaxQueuedBytes);
  loop.advance(TlsClientConnection::kWriteTimeout - std::chrono::milliseconds(1));
  client.queue->sync([] {});
  EXPECT_EQ(client.failure(), "");
  loop.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(client.waitUntil([&] { return !client.errors.empty(); }));
  EXPECT_EQ(client.failure(), "write timed out");
}
