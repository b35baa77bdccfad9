#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/SerialQueue.h"

namespace crvn::test {

// A client connection (TcpClientConnection, TlsClientConnection) on a queue
// of its own, its callbacks recorded for the test's thread.
template <class Connection>
struct RecordingClient {
  std::shared_ptr<SerialQueue> queue = SerialQueue::create("client-connection");
  std::shared_ptr<Connection> connection;
  std::mutex mutex;
  std::condition_variable changed;
  bool opened = false;
  bool ended = false;
  std::string received;
  std::vector<std::string> errors;

  RecordingClient() {
    typename Connection::Callbacks callbacks;
    callbacks.onOpen = [this] { record([this] { opened = true; }); };
    callbacks.onData = [this](const uint8_t* bytes, size_t count) {
      record([&] { received.append(reinterpret_cast<const char*>(bytes), count); });
    };
    callbacks.onEnd = [this] { record([this] { ended = true; }); };
    callbacks.onError = [this](const std::string& what) { record([&] { errors.push_back(what); }); };
    connection = Connection::create(queue, std::move(callbacks));
  }
  ~RecordingClient() {
    queue->sync([this] {
      if (connection) connection->close();
    });
    connection.reset();
  }
  RecordingClient(const RecordingClient&) = delete;
  RecordingClient& operator=(const RecordingClient&) = delete;

  void open(const std::string& host, uint16_t port, Duration timeout = std::chrono::seconds(10)) {
    queue->sync([&] { connection->open(host, port, timeout); });
  }
  void write(std::string bytes) {
    queue->sync([&] { connection->write(std::move(bytes)); });
  }
  size_t queuedBytes() {
    size_t queued = 0;
    queue->sync([&] { queued = connection->queuedBytes(); });
    return queued;
  }
  // Real time, bounded.
  bool waitUntil(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), condition);
  }
  // A recorded field, read under the lock.
  template <class T>
  T read(const T& field) {
    std::lock_guard lock(mutex);
    return field;
  }
  std::string failure() {
    std::lock_guard lock(mutex);
    return errors.empty() ? std::string() : errors.front();
  }

 private:
  void record(const std::function<void()>& change) {
    std::lock_guard lock(mutex);
    change();
    changed.notify_all();
  }
};

}  // namespace crvn::test
