#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManager.h"

#include <cassert>
#include <future>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastFrame.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCHeartbeatChannel.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"
#include "platform/tls/TlsClientConnection.h"
#include "platform/values/Json.h"

namespace crvn {

std::shared_ptr<OCDeviceManager> OCDeviceManager::initWithDevice(std::shared_ptr<OCDevice> device,
                                                                 const std::string&) {
  return std::shared_ptr<OCDeviceManager>(new OCDeviceManager(std::move(device)));
}

OCDeviceManager::OCDeviceManager(std::shared_ptr<OCDevice> device)
    : device_(std::move(device)), workQueue_(SerialQueue::create("Zundra Device Manager")) {}

OCDeviceManager::~OCDeviceManager() {
  // Detach from the connection first, so that no stream event reaches a
  // released manager; the socket is closed on its own queue.
  if (auto connection = std::move(connection_)) {
    if (workQueue_->isCurrent())
      connection->close();
    else
      workQueue_->async([connection] { connection->close(); });
  }
}

void OCDeviceManager::setDelegate(std::weak_ptr<OCDeviceManagerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<OCDeviceManagerDelegate> OCDeviceManager::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

std::shared_ptr<DispatchQueue> OCDeviceManager::workQueue() const { return workQueue_; }

void OCDeviceManager::connect() {
  std::weak_ptr<OCDeviceManager> weak = weak_from_this();
  workQueue_->async([weak] {
    if (auto self = weak.lock()) self->connectStep();
  });
}

void OCDeviceManager::connectStep() {
  if (connection_ || !device_) return;
  std::weak_ptr<OCDeviceManager> weak = weak_from_this();
  TlsClientConnection::Callbacks callbacks;
  callbacks.onOpen = [weak] {
    if (auto self = weak.lock()) self->didOpen();
  };
  callbacks.onData = [weak](const uint8_t* data, size_t size) {
    if (auto self = weak.lock()) self->didReceiveBytes(data, size);
  };
  callbacks.onEnd = [weak] {
    if (auto self = weak.lock()) self->didEnd();
  };
  callbacks.onError = [weak](const std::string& what) {
    if (auto self = weak.lock()) {
      if (self->logsStreamErrors_.load()) CRVNLog(self.get(), format("Stream error: %s", what.c_str()));
      self->didFail();
    }
  };
  connection_ = TlsClientConnection::create(workQueue_, std::move(callbacks));
  connection_->open(device_->ipAddress(), static_cast<uint16_t>(device_->servicePort()), kConnectTimeout);
}

void OCDeviceManager::didOpen() {
  if (connected_.load()) return;
  connected_.store(true);
  addChannel(OCHeartbeatChannel::init());
  sendTextMessage(R"({"type":"CONNECT"})", kOCConnectionNamespace);
  if (auto listener = delegate()) listener->deviceManagerDidConnect(*this);
}

void OCDeviceManager::didEnd() {
  if (connection_) connection_->close();
  if (auto listener = delegate()) listener->deviceManagerDidFailToConnectWithError(*this, std::nullopt);
}

void OCDeviceManager::didFail() {
  if (auto listener = delegate())
    listener->deviceManagerDidFailToConnectWithError(*this, OCError{"stream", 8, "Failed to open stream"});
}

void OCDeviceManager::disconnect() {
  std::weak_ptr<OCDeviceManager> weak = weak_from_this();
  workQueue_->async([weak] {
    if (auto self = weak.lock()) self->closeStep();
  });
  if (auto listener = delegate()) listener->deviceManagerDidDisconnectWithError(*this, std::nullopt);
}

void OCDeviceManager::giveUp() {
  // Writes already queued on the work queue find the connection down.
  connected_.store(false);
  std::weak_ptr<OCDeviceManager> weak = weak_from_this();
  workQueue_->async([weak] {
    if (auto self = weak.lock()) self->giveUpStep();
  });
  if (auto listener = delegate()) listener->deviceManagerDidDisconnectWithError(*this, std::nullopt);
}

void OCDeviceManager::giveUpStep() {
  connected_.store(false);
  if (connection_) connection_->abort();
}

void OCDeviceManager::closeStep() {
  // Frames queued before the disconnect are written before the socket closes.
  if (connection_) connection_->closeAfterWrites();
  connected_.store(false);
}

bool OCDeviceManager::sendTextMessage(const std::string& message, const std::string& ns) {
  return sendTextMessage(message, ns, kOCDefaultSourceId, kOCDefaultDestinationId);
}

bool OCDeviceManager::sendTextMessage(const std::string& message, const std::string& ns,
                                      const std::string& sourceId, const std::string& destinationId) {
  std::weak_ptr<OCDeviceManager> weak = weak_from_this();
  workQueue_->async([weak, frame = OCCastFrame::encode(message, ns, sourceId, destinationId)]() mutable {
    auto self = weak.lock();
    if (!self || !self->connected_.load() || !self->connection_) return;
    self->connection_->write(std::move(frame));
  });
  return true;
}

bool OCDeviceManager::closeAfterWrites(Duration limit) {
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  std::weak_ptr<OCDeviceManager> weak = weak_from_this();
  // Behind the writes queued so far.
  workQueue_->async([weak, closed] {
    auto self = weak.lock();
    if (!self || !self->connection_) return closed->set_value();
    self->connected_.store(false);
    self->connection_->closeAfterWrites([closed] { closed->set_value(); });
  });
  return done.wait_for(limit) == std::future_status::ready;
}

void OCDeviceManager::didReceiveBytes(const uint8_t* data, size_t size) {
  if (unreadable_) return;  // the connection is ending
  const size_t discardedBefore = reader_.discardedFrames();
  reader_.append(data, size, [this](const uint8_t* body, size_t length) {
    if (!unreadable_) dispatchFrameBody(body, length);
  });
  // A receiver may send a longer message than the buffer holds: it is
  // skipped, and the first of a connection is logged.
  if (discardedBefore == 0 && reader_.discardedFrames() != 0)
    CRVNLog(this, format("WARNING: discarded a frame longer than %u bytes", OCCastFrame::kMaxMessageLength));
  if (!unreadable_) return;
  // Bytes that do not decode: the stream is out of step or the peer is
  // hostile. One line, and the connection ends as a failed one.
  CRVNLog(this, "WARNING: the receiver sent a frame that does not decode; the connection ends");
  if (connection_) connection_->close();
  didFail();
}

void OCDeviceManager::dispatchFrameBody(const uint8_t* body, size_t size) {
  auto message = OCCastFrame::decode(body, size);
  if (!message) {
    unreadable_ = true;
    return;
  }
  if (auto channel = channelForNamespace(message->namespace_))
    channel->didReceiveTextMessage(message->payloadUtf8);
}

std::shared_ptr<OCCastChannel> OCDeviceManager::channelForNamespace(const std::string& ns) const {
  std::lock_guard lock(mutex_);
  auto found = channels_.find(ns);
  return found == channels_.end() ? nullptr : found->second;
}

bool OCDeviceManager::addChannel(const std::shared_ptr<OCCastChannel>& channel) {
  if (!channel) return false;
  {
    std::lock_guard lock(mutex_);
    if (!channels_.emplace(channel->protocolNamespace(), channel).second) return false;
  }
  channel->setDeviceManager(weak_from_this());
  channel->didConnect();
  return true;
}

bool OCDeviceManager::removeChannel(const std::shared_ptr<OCCastChannel>& channel) {
  if (!channel) return false;
  {
    std::lock_guard lock(mutex_);
    if (channels_.erase(channel->protocolNamespace()) == 0) return false;
  }
  channel->didDisconnect();
  channel->setDeviceManager({});
  return true;
}

bool OCDeviceManager::sendReceiverRequest(const Dict& request) {
  auto receiver = channelForNamespace(kOCReceiverNamespace);
  if (!receiver) return false;
  auto text = writeJson(Value(request));
  if (!text) {
    CRVNLog(this, "ERROR: a receiver request could not be written as JSON");
    return false;
  }
  return receiver->sendTextMessage(*text);
}

bool OCDeviceManager::sendApplicationRequest(Dict request) {
  auto heartbeat = channelForNamespace(kOCHeartbeatNamespace);
  if (!heartbeat || !channelForNamespace(kOCReceiverNamespace)) return false;
  request.set("requestId", heartbeat->generateRequestNumber());
  return sendReceiverRequest(request);
}

bool OCDeviceManager::launchApplication(const std::string& applicationID) {
  return sendApplicationRequest(
      Dict{{"type", "LAUNCH"}, {"parameters", Dict{{"relaunchIfRunning", 0}}}, {"appId", applicationID}});
}

bool OCDeviceManager::stopApplicationWithSessionID(const std::string& sessionID) {
  return sendApplicationRequest(Dict{{"type", "STOP"}, {"sessionId", sessionID}});
}

bool OCDeviceManager::setVolume(float level) {
  return sendReceiverRequest(Dict{{"type", "SET_VOLUME"}, {"volume", Dict{{"level", level}}}});
}

bool OCDeviceManager::setMuted(bool muted) {
  return sendReceiverRequest(Dict{{"type", "SET_VOLUME"}, {"volume", Dict{{"muted", muted}}}});
}

bool OCDeviceManager::requestDeviceStatus() { return sendReceiverRequest(Dict{{"type", "GET_STATUS"}}); }

void OCDeviceManager::executeWork(Task work) {
  assert(work && "Invalid parameter not satisfying: work (OCDeviceManager)");
  if (!work) {
    CRVNLog(this, "ERROR: Invalid parameter not satisfying: work");
    return;
  }
  workQueue_->async(std::move(work));
}

void OCDeviceManager::executeWorkAndWait(const Task& work) {
  assert(work && "Invalid parameter not satisfying: work (OCDeviceManager)");
  if (!work) {
    CRVNLog(this, "ERROR: Invalid parameter not satisfying: work");
    return;
  }
  workQueue_->sync(work);
}

}  // namespace crvn
