#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastChannel.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDevice.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManagerDelegate.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCFrameReader.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/tls/TlsClientConnection.h"

namespace crvn {

class SerialQueue;

// One Cast v2 connection to one receiver: TLS without certificate
// validation, PING and CONNECT when established, text messages framed as
// CastMessages, received frames handed to the channel of their namespace,
// and the receiver-level requests. Every stream event, write, the connect
// and the close step run on the work queue.
class OCDeviceManager : public std::enable_shared_from_this<OCDeviceManager> {
 public:
  static constexpr const char* kClassName = "OCDeviceManager";
  // The connect and TLS handshake must finish within this time.
  static constexpr Duration kConnectTimeout = std::chrono::seconds(10);

  // The client package name is accepted and not kept.
  static std::shared_ptr<OCDeviceManager> initWithDevice(std::shared_ptr<OCDevice> device,
                                                         const std::string& clientPackageName);
  virtual ~OCDeviceManager();
  OCDeviceManager(const OCDeviceManager&) = delete;
  OCDeviceManager& operator=(const OCDeviceManager&) = delete;

  const std::shared_ptr<OCDevice>& device() const { return device_; }
  void setDelegate(std::weak_ptr<OCDeviceManagerDelegate> delegate);
  std::shared_ptr<DispatchQueue> workQueue() const;
  bool connected() const { return connected_.load(); }
  // A user that tries again and again logs its own series: its failed
  // connections leave no "Stream error" line each.
  void setLogsStreamErrors(bool logs) { logsStreamErrors_.store(logs); }

  void connect();
  // Queues the close step, then tells the delegate at once, on this thread.
  void disconnect();
  // The connection is given up (its receiver went silent): nothing more is
  // written to it, and it closes at once, dropping what it queued, in the
  // kernel too, so that nothing of it reaches the receiver when it answers
  // again. Tells the delegate at once, on this thread, as disconnect() does.
  void giveUp();

  bool sendTextMessage(const std::string& message, const std::string& ns);
  // Always true: the message is queued, and dropped unless connected.
  virtual bool sendTextMessage(const std::string& message, const std::string& ns, const std::string& sourceId,
                               const std::string& destinationId);

  bool addChannel(const std::shared_ptr<OCCastChannel>& channel);
  bool removeChannel(const std::shared_ptr<OCCastChannel>& channel);
  std::shared_ptr<OCCastChannel> channelForNamespace(const std::string& ns) const;

  bool launchApplication(const std::string& applicationID);
  bool stopApplicationWithSessionID(const std::string& sessionID);
  bool setVolume(float level);
  bool setMuted(bool muted);
  bool requestDeviceStatus();

  // As the program ends: writes the messages queued so far, then closes the
  // connection once the receiver closes too (a close with unread received
  // bytes would reset it, and the receiver could drop what was just
  // written). Nothing is sent after it. Waits at most `limit`; false when
  // the limit came first. Must not be called on the work queue.
  bool closeAfterWrites(Duration limit);

  void executeWork(Task work);
  // Must not be called on the work queue.
  void executeWorkAndWait(const Task& work);

 protected:
  explicit OCDeviceManager(std::shared_ptr<OCDevice> device);
  // Establishes the connection's state: connected, heartbeat, CONNECT, delegate told.
  void didOpen();
  // Hands received stream bytes to the frame reader and dispatches every frame.
  void didReceiveBytes(const uint8_t* data, size_t size);

 private:
  void connectStep();
  void closeStep();
  void giveUpStep();
  void didEnd();
  void didFail();
  void dispatchFrameBody(const uint8_t* body, size_t size);
  bool sendReceiverRequest(const Dict& request);
  bool sendApplicationRequest(Dict request);
  std::shared_ptr<OCDeviceManagerDelegate> delegate() const;

  const std::shared_ptr<OCDevice> device_;
  const std::shared_ptr<SerialQueue> workQueue_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> logsStreamErrors_{true};
  mutable std::mutex mutex_;  // the registry and the delegate
  std::map<std::string, std::shared_ptr<OCCastChannel>> channels_;
  std::weak_ptr<OCDeviceManagerDelegate> delegate_;
  // Work queue only.
  std::shared_ptr<TlsClientConnection> connection_;
  OCFrameReader reader_;
  bool unreadable_ = false;  // a frame did not decode: nothing more is read
};

}  // namespace crvn
