#include "discover.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <string>

#include "display_wire.h"

namespace panel_display {

namespace {
// Services kept at once: a network naming more is not ours to hold.
constexpr std::size_t most_services = 64;
}  // namespace

// Each instance the browser named (one a name, interface and protocol)
// with its resolver, kept open so that a move of its server is seen.
struct Entry {
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;
  AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
  std::string name;
  AvahiServiceResolver* resolver = nullptr;
  bool answered = false;  // resolved or failed once
  FoundServer found;      // port 0 until resolved
};

struct Discovery::State {
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiServiceBrowser* browser = nullptr;
  bool all_for_now = false;
  std::vector<Entry> entries;
};

namespace {

void resolved(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
              const char*, const char*, const char* host, const AvahiAddress* a, uint16_t port, AvahiStringList* txt,
              AvahiLookupResultFlags, void* user) {
  auto* s = static_cast<Discovery::State*>(user);
  const auto it = std::find_if(s->entries.begin(), s->entries.end(), [r](const Entry& e) { return e.resolver == r; });
  if (it == s->entries.end()) return;
  it->answered = true;
  if (event != AVAHI_RESOLVER_FOUND || a == nullptr) {
    it->found.port = 0;
    return;
  }
  char text[AVAHI_ADDRESS_STR_MAX] = {};
  avahi_address_snprint(text, sizeof text, a);
  it->found.address = text;
  it->found.host = host != nullptr ? host : "";
  it->found.port = port;
  it->found.windows = -1;
  if (AvahiStringList* w = avahi_string_list_find(txt, "windows")) {
    char *key = nullptr, *value = nullptr;
    if (avahi_string_list_get_pair(w, &key, &value, nullptr) == 0 && value != nullptr)
      it->found.windows = std::atoi(value);
    avahi_free(key);
    avahi_free(value);
  }
}

void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
             const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* user) {
  auto* s = static_cast<Discovery::State*>(user);
  const auto same = [&](const Entry& e) { return e.interface == interface && e.protocol == protocol && e.name == name; };
  switch (event) {
    case AVAHI_BROWSER_NEW: {
      if (s->entries.size() >= most_services || std::any_of(s->entries.begin(), s->entries.end(), same)) return;
      Entry e{interface, protocol, name};
      e.found.name = name;
      // Addresses as IPv4 where there are both: a loopback-only serve is
      // published at 127.0.0.1, and any network has IPv4.
      e.resolver = avahi_service_resolver_new(s->client, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
                                              AvahiLookupFlags(0), resolved, s);
      if (e.resolver != nullptr) s->entries.push_back(std::move(e));
      break;
    }
    case AVAHI_BROWSER_REMOVE: {
      const auto it = std::find_if(s->entries.begin(), s->entries.end(), same);
      if (it == s->entries.end()) return;
      avahi_service_resolver_free(it->resolver);
      s->entries.erase(it);
      break;
    }
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_FAILURE:
      s->all_for_now = true;
      break;
    default:
      break;
  }
}

}  // namespace

std::unique_ptr<Discovery> Discovery::start(std::string& why) {
  std::unique_ptr<Discovery> d(new Discovery);
  d->state_ = std::make_unique<State>();
  State& s = *d->state_;
  s.poll = avahi_threaded_poll_new();
  if (s.poll == nullptr) {
    why = "avahi's client library could not start";
    return nullptr;
  }
  int error = 0;
  s.client = avahi_client_new(avahi_threaded_poll_get(s.poll), AvahiClientFlags(0), nullptr, nullptr, &error);
  if (s.client == nullptr) {
    why = std::string("no mDNS responder (avahi-daemon) answers here (") + avahi_strerror(error) + ")";
    return nullptr;
  }
  const std::string type(panel_host::display_service_type);
  s.browser = avahi_service_browser_new(s.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), nullptr,
                                        AvahiLookupFlags(0), browsed, &s);
  if (s.browser == nullptr) {
    why = std::string("avahi-daemon would not browse (") + avahi_strerror(avahi_client_errno(s.client)) + ")";
    return nullptr;
  }
  if (avahi_threaded_poll_start(s.poll) < 0) {
    why = "avahi's client library could not start its thread";
    return nullptr;
  }
  return d;
}

Discovery::~Discovery() {
  if (!state_) return;
  State& s = *state_;
  if (s.poll != nullptr) avahi_threaded_poll_stop(s.poll);
  for (Entry& e : s.entries) avahi_service_resolver_free(e.resolver);
  if (s.browser != nullptr) avahi_service_browser_free(s.browser);
  if (s.client != nullptr) avahi_client_free(s.client);
  if (s.poll != nullptr) avahi_threaded_poll_free(s.poll);
}

std::vector<FoundServer> Discovery::servers() {
  avahi_threaded_poll_lock(state_->poll);
  std::vector<FoundServer> out;
  for (const Entry& e : state_->entries)
    if (e.found.port != 0 && std::none_of(out.begin(), out.end(), [&](const FoundServer& f) { return f.name == e.name; }))
      out.push_back(e.found);
  avahi_threaded_poll_unlock(state_->poll);
  std::sort(out.begin(), out.end(), [](const FoundServer& a, const FoundServer& b) { return a.name < b.name; });
  return out;
}

bool Discovery::settled() {
  avahi_threaded_poll_lock(state_->poll);
  const bool done = state_->all_for_now &&
                    std::all_of(state_->entries.begin(), state_->entries.end(), [](const Entry& e) { return e.answered; });
  avahi_threaded_poll_unlock(state_->poll);
  return done;
}

}  // namespace panel_display
