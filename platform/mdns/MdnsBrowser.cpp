#include "platform/mdns/MdnsBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace crvn {

namespace {
// Whether the system message bus accepts connections: Avahi's client waits
// quietly when it does not, so the reason for a search that does not start
// is found here.
bool systemBusReachable() {
  std::string path = "/run/dbus/system_bus_socket";
  if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
    const std::string text = address;
    if (text.rfind("unix:path=", 0) != 0) return true;  // another transport: not judged here
    path = text.substr(10, text.find(',') == std::string::npos ? std::string::npos : text.find(',') - 10);
  }
  sockaddr_un target{};
  if (path.size() >= sizeof(target.sun_path)) return true;
  target.sun_family = AF_UNIX;
  std::memcpy(target.sun_path, path.c_str(), path.size());
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return true;
  const bool reachable = connect(probe, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
  close(probe);
  return reachable;
}
}  // namespace

struct MdnsBrowser::Impl : std::enable_shared_from_this<MdnsBrowser::Impl> {
  struct Resolution {
    Impl* impl = nullptr;
    uint64_t id = 0;
    uint64_t generation = 0;
    MdnsService service;
    AvahiServiceResolver* resolver = nullptr;
  };

  std::shared_ptr<DispatchQueue> deliveryQueue;
  Listener listener;
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiServiceBrowser* browser = nullptr;
  // Guarded by the poll's lock once the poll runs, as are the client and the browser.
  std::optional<std::pair<std::string, std::string>> wanted;  // type and domain, renewed at each connection
  std::map<uint64_t, std::unique_ptr<Resolution>> resolutions;
  mutable std::mutex failureMutex;
  std::string failure;
  uint64_t nextResolution = 1;
  std::atomic<uint64_t> generation{1};

  ~Impl() {
    if (poll) avahi_threaded_poll_stop(poll);
    resolutions.clear();
    if (client) avahi_client_free(client);  // frees its browsers and resolvers
    if (poll) avahi_threaded_poll_free(poll);
  }

  void setFailure(std::string reason) {
    std::lock_guard lock(failureMutex);
    failure = std::move(reason);
  }

  static std::string reasonFor(int error) {
    if ((error == AVAHI_ERR_NO_DAEMON || error == AVAHI_ERR_DBUS_ERROR) && !systemBusReachable())
      error = AVAHI_ERR_DBUS_ERROR;
    if (error == AVAHI_ERR_NO_DAEMON)
      return "the mDNS service avahi-daemon is not running; the search starts once it runs";
    if (error == AVAHI_ERR_DBUS_ERROR || error == AVAHI_ERR_DISCONNECTED)
      return "the system message bus (dbus-daemon) is not running, so the mDNS service avahi-daemon cannot be "
             "reached";
    return std::string("the mDNS service cannot be reached (") + avahi_strerror(error) + ")";
  }

  AvahiClient* newClient(int& error) {
    // Without the daemon the client waits for it to appear rather than failing.
    return avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &Impl::clientCallback, this, &error);
  }

  // Caller thread; the poll is not locked here.
  bool ensureClient() {
    if (!poll) {
      poll = avahi_threaded_poll_new();
      if (!poll) {
        setFailure("no resources for the mDNS client");
        return false;
      }
      int error = 0;
      client = newClient(error);
      if (!client) setFailure(reasonFor(error));
      if (avahi_threaded_poll_start(poll) < 0) {
        setFailure("the mDNS client thread did not start");
        return false;
      }
      return client != nullptr;
    }
    avahi_threaded_poll_lock(poll);
    int error = 0;
    if (!client) client = newClient(error);
    const bool ok = client != nullptr;
    avahi_threaded_poll_unlock(poll);
    if (!ok) setFailure(reasonFor(error));
    return ok;
  }

  // Poll thread (or inside avahi_client_new): the client's state changed.
  static void clientCallback(AvahiClient* changed, AvahiClientState state, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (state == AVAHI_CLIENT_S_RUNNING) {
      self->startBrowser(changed);
    } else if (state == AVAHI_CLIENT_FAILURE && avahi_client_errno(changed) == AVAHI_ERR_DISCONNECTED) {
      // The daemon went away (a restart): its browsers and resolvers went with
      // the connection. A new client waits for the daemon and browses again.
      self->browser = nullptr;
      for (auto& [id, resolution] : self->resolutions) resolution->resolver = nullptr;
      self->resolutions.clear();
      avahi_client_free(changed);
      if (self->client == changed) self->client = nullptr;
      int error = 0;
      self->client = self->newClient(error);
      if (!self->client) self->setFailure(reasonFor(error));
    }
  }

  // Poll lock held: starts the wanted browse on a running client, once.
  void startBrowser(AvahiClient* running) {
    if (!wanted || browser) return;
    browser = avahi_service_browser_new(running, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, wanted->first.c_str(),
                                        wanted->second.empty() ? nullptr : wanted->second.c_str(),
                                        AvahiLookupFlags(0), &Impl::browseCallback, this);
    if (!browser) setFailure(reasonFor(avahi_client_errno(running)));
  }

  // Hands a listener call to the delivery queue, unless stop() ran since.
  void deliver(uint64_t emittedIn, std::function<void(const Listener&)> call) {
    std::weak_ptr<Impl> weak = weak_from_this();
    deliveryQueue->async([weak, emittedIn, call = std::move(call)] {
      auto self = weak.lock();
      if (self && self->generation.load() == emittedIn) call(self->listener);
    });
  }

  static MdnsService serviceOf(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type,
                               const char* domain) {
    return MdnsService{name ? name : "", type ? type : "", domain ? domain : "", interface, protocol};
  }

  static void browseCallback(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                             AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                             AvahiLookupResultFlags, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    const uint64_t emittedIn = self->generation.load();
    MdnsService service = serviceOf(interface, protocol, name, type, domain);
    if (event == AVAHI_BROWSER_NEW)
      self->deliver(emittedIn, [service](const Listener& listener) {
        if (listener.found) listener.found(service);
      });
    else if (event == AVAHI_BROWSER_REMOVE)
      self->deliver(emittedIn, [service](const Listener& listener) {
        if (listener.removed) listener.removed(service);
      });
    else if (event == AVAHI_BROWSER_ALL_FOR_NOW)
      self->deliver(emittedIn, [](const Listener& listener) {
        if (listener.allForNow) listener.allForNow();
      });
  }

  static void resolveCallback(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                              const char*, const char*, const char*, const char*, const AvahiAddress* address,
                              uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
    auto* resolution = static_cast<Resolution*>(userdata);
    // A resolution ends with its first answer: the daemon serves each client
    // a bounded number of resolvers, and one kept for its whole time-out
    // would hold a place that another service needs.
    if (event != AVAHI_RESOLVER_FOUND || !address) {
      if (event == AVAHI_RESOLVER_FAILURE) resolution->impl->endResolutionInCallback(resolution->id);
      return;
    }
    MdnsAddress found;
    found.port = port;
    found.interfaceIndex = interface;
    if (address->proto == AVAHI_PROTO_INET) {
      found.family = AF_INET;
      std::memcpy(found.bytes.data(), &address->data.ipv4.address, 4);
    } else if (address->proto == AVAHI_PROTO_INET6) {
      found.family = AF_INET6;
      std::memcpy(found.bytes.data(), address->data.ipv6.address, 16);
    } else {
      resolution->impl->endResolutionInCallback(resolution->id);
      return;
    }
    resolution->impl->deliver(resolution->generation, [service = resolution->service, found](const Listener& listener) {
      if (listener.resolved) listener.resolved(service, found);
    });
    resolution->impl->endResolutionInCallback(resolution->id);
  }

  // Poll thread, in the resolver's own callback (the poll's lock held): frees
  // the resolver and its record, which the caller must not touch after.
  void endResolutionInCallback(uint64_t id) {
    auto entry = resolutions.find(id);
    if (entry == resolutions.end()) return;
    if (entry->second->resolver) avahi_service_resolver_free(entry->second->resolver);
    resolutions.erase(entry);
  }

  void endResolution(uint64_t id) {
    avahi_threaded_poll_lock(poll);
    auto entry = resolutions.find(id);
    if (entry != resolutions.end()) {
      if (entry->second->resolver) avahi_service_resolver_free(entry->second->resolver);
      resolutions.erase(entry);
    }
    avahi_threaded_poll_unlock(poll);
  }
};

namespace {
// Avahi names types without the trailing dot of DNS-SD's full form.
std::string avahiType(std::string type) {
  if (!type.empty() && type.back() == '.') type.pop_back();
  return type;
}
}  // namespace

std::shared_ptr<MdnsBrowser> MdnsBrowser::create(std::shared_ptr<DispatchQueue> deliveryQueue, Listener listener) {
  return std::shared_ptr<MdnsBrowser>(new MdnsBrowser(std::move(deliveryQueue), std::move(listener)));
}

MdnsBrowser::MdnsBrowser(std::shared_ptr<DispatchQueue> deliveryQueue, Listener listener)
    : impl_(std::make_shared<Impl>()) {
  impl_->deliveryQueue = std::move(deliveryQueue);
  impl_->listener = std::move(listener);
}

MdnsBrowser::~MdnsBrowser() { stop(); }

bool MdnsBrowser::browse(const std::string& type, const std::string& domain) {
  impl_->setFailure({});
  if (!impl_->ensureClient()) return false;
  avahi_threaded_poll_lock(impl_->poll);
  if (impl_->browser) avahi_service_browser_free(impl_->browser);
  impl_->browser = nullptr;
  impl_->generation.fetch_add(1);
  impl_->wanted = std::make_pair(avahiType(type), domain);
  bool ok = false;
  if (impl_->client && avahi_client_get_state(impl_->client) == AVAHI_CLIENT_S_RUNNING) {
    impl_->startBrowser(impl_->client);
    ok = impl_->browser != nullptr;
  } else {
    impl_->setFailure(Impl::reasonFor(AVAHI_ERR_NO_DAEMON));
  }
  avahi_threaded_poll_unlock(impl_->poll);
  return ok;
}

std::string MdnsBrowser::failureReason() const {
  std::lock_guard lock(impl_->failureMutex);
  return impl_->failure;
}

void MdnsBrowser::resolve(const MdnsService& service, Duration timeout) {
  if (!impl_->poll) return;
  avahi_threaded_poll_lock(impl_->poll);
  if (!impl_->client) {
    avahi_threaded_poll_unlock(impl_->poll);
    return;
  }
  auto resolution = std::make_unique<Impl::Resolution>();
  resolution->impl = impl_.get();
  resolution->id = impl_->nextResolution++;
  resolution->generation = impl_->generation.load();
  resolution->service = service;
  resolution->resolver = avahi_service_resolver_new(
      impl_->client, service.interfaceIndex, service.protocol, service.name.c_str(), service.type.c_str(),
      service.domain.empty() ? nullptr : service.domain.c_str(), AVAHI_PROTO_INET, AvahiLookupFlags(0),
      &Impl::resolveCallback, resolution.get());
  const uint64_t id = resolution->id;
  const bool started = resolution->resolver != nullptr;
  if (started) impl_->resolutions.emplace(id, std::move(resolution));
  avahi_threaded_poll_unlock(impl_->poll);
  if (!started) return;
  std::weak_ptr<Impl> weak = impl_;
  impl_->deliveryQueue->after(timeout, [weak, id] {
    if (auto impl = weak.lock()) impl->endResolution(id);
  });
}

void MdnsBrowser::stop() {
  impl_->generation.fetch_add(1);
  if (!impl_->poll) return;
  avahi_threaded_poll_lock(impl_->poll);
  impl_->wanted.reset();
  if (impl_->browser) avahi_service_browser_free(impl_->browser);
  impl_->browser = nullptr;
  for (auto& [id, resolution] : impl_->resolutions)
    if (resolution->resolver) avahi_service_resolver_free(resolution->resolver);
  impl_->resolutions.clear();
  avahi_threaded_poll_unlock(impl_->poll);
}

}  // namespace crvn
