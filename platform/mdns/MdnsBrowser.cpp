#include "platform/mdns/MdnsBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <map>

namespace crvn {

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
  // Guarded by the poll's lock.
  std::map<uint64_t, std::unique_ptr<Resolution>> resolutions;
  uint64_t nextResolution = 1;
  std::atomic<uint64_t> generation{1};

  ~Impl() {
    if (poll) avahi_threaded_poll_stop(poll);
    resolutions.clear();
    if (client) avahi_client_free(client);  // frees its browsers and resolvers
    if (poll) avahi_threaded_poll_free(poll);
  }

  bool ensureClient() {
    if (client) return true;
    if (!poll) poll = avahi_threaded_poll_new();
    if (!poll) return false;
    int error = 0;
    client = avahi_client_new(avahi_threaded_poll_get(poll), AvahiClientFlags(0), nullptr, nullptr, &error);
    if (!client) return false;
    if (avahi_threaded_poll_start(poll) < 0) {
      avahi_client_free(client);
      client = nullptr;
      return false;
    }
    return true;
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
  }

  static void resolveCallback(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                              const char*, const char*, const char*, const char*, const AvahiAddress* address,
                              uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
    auto* resolution = static_cast<Resolution*>(userdata);
    if (event != AVAHI_RESOLVER_FOUND || !address) return;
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
      return;
    }
    resolution->impl->deliver(resolution->generation, [service = resolution->service, found](const Listener& listener) {
      if (listener.resolved) listener.resolved(service, found);
    });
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
  if (!impl_->ensureClient()) return false;
  avahi_threaded_poll_lock(impl_->poll);
  if (impl_->browser) avahi_service_browser_free(impl_->browser);
  impl_->generation.fetch_add(1);
  impl_->browser = avahi_service_browser_new(impl_->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                             avahiType(type).c_str(), domain.empty() ? nullptr : domain.c_str(),
                                             AvahiLookupFlags(0), &Impl::browseCallback, impl_.get());
  const bool ok = impl_->browser != nullptr;
  avahi_threaded_poll_unlock(impl_->poll);
  return ok;
}

void MdnsBrowser::resolve(const MdnsService& service, Duration timeout) {
  if (!impl_->client) return;
  avahi_threaded_poll_lock(impl_->poll);
  auto resolution = std::make_unique<Impl::Resolution>();
  resolution->impl = impl_.get();
  resolution->id = impl_->nextResolution++;
  resolution->generation = impl_->generation.load();
  resolution->service = service;
  resolution->resolver = avahi_service_resolver_new(
      impl_->client, service.interfaceIndex, service.protocol, service.name.c_str(), service.type.c_str(),
      service.domain.empty() ? nullptr : service.domain.c_str(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0),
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
  if (!impl_->poll || !impl_->client) return;
  avahi_threaded_poll_lock(impl_->poll);
  if (impl_->browser) avahi_service_browser_free(impl_->browser);
  impl_->browser = nullptr;
  for (auto& [id, resolution] : impl_->resolutions)
    if (resolution->resolver) avahi_service_resolver_free(resolution->resolver);
  impl_->resolutions.clear();
  avahi_threaded_poll_unlock(impl_->poll);
}

}  // namespace crvn
