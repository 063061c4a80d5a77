/*
 * Announces serve's display service over DNS-SD through an Avahi client that runs on Avahi's own
 * threaded poll. start fills a State with the port, the window count, a name and the interface and
 * protocol taken from the bound address, then creates the client. client_changed adds the service
 * once the daemon is running, and group_changed reports success, or renames and retries on a
 * collision. Because the callbacks run on the poll thread, their lines reach serve's output by
 * being posted to the io_context. The destructor stops that thread before freeing the client and
 * the poll.
 */
#include "publish.h"

#include <utility>  // Boost 1.74's coroutine header uses std::exchange without including it

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <ostream>
#include <string>

#include "display_wire.h"

namespace panel_host {

// Every Avahi callback reaches this State through its `user` pointer, so it must outlive the
// client; Publication owns it through state_.
struct Publication::State {
  boost::asio::io_context* io = nullptr;
  std::ostream* out = nullptr;
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;
  AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
  bool loopback = false;
  unsigned short port = 0;
  std::size_t windows = 0;
  std::string name;

  // A line for serve's output, written on its own thread.
  void tell(std::string line) const {
    // Callbacks run on Avahi's poll thread. Posting the write makes it happen on the thread
    // running `io`, and the lambda takes the stream pointer and the line by value.
    boost::asio::post(*io, [o = out, line = std::move(line)] { *o << "panel-host: " << line << std::endl; });
  }
};

namespace {

void add_service(Publication::State& s);

void group_changed(AvahiEntryGroup* g, AvahiEntryGroupState state, void* user) {
  auto& s = *static_cast<Publication::State*>(user);
  switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      s.tell("published as '" + s.name + "' (" + std::string(display_service_type) + ", port " + std::to_string(s.port) +
             (s.loopback ? ", on this machine only: it listens on loopback" : "") +
             "): a display computer needs only panel-display --window N");
      break;
    case AVAHI_ENTRY_GROUP_COLLISION: {
      // Another serve of that name (this machine's, say): the next name.
      char* next = avahi_alternative_service_name(s.name.c_str());
      s.name = next;
      avahi_free(next);
      // The group's entries are cleared before the service is added again under the new name.
      avahi_entry_group_reset(g);
      add_service(s);
      break;
    }
    case AVAHI_ENTRY_GROUP_FAILURE:
      s.tell("could not be published for display computers: " +
             std::string(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g)))));
      break;
    default:
      break;
  }
}

void add_service(Publication::State& s) {
  // The group is created once and reused. If it cannot be created, nothing is published and
  // nothing is said.
  if (s.group == nullptr) s.group = avahi_entry_group_new(s.client, group_changed, &s);
  if (s.group == nullptr) return;
  const std::string version = "v=" + std::to_string(display_protocol_version);
  const std::string windows = "windows=" + std::to_string(s.windows);
  const std::string type(display_service_type);
  // Three TXT strings end the variadic list, which is closed by nullptr; the nullptr domain and
  // host select Avahi's defaults.
  int e = avahi_entry_group_add_service(s.group, s.interface, s.protocol, AvahiPublishFlags(0), s.name.c_str(),
                                        type.c_str(), nullptr, nullptr, s.port, version.c_str(), windows.c_str(),
                                        "path=/display/", nullptr);
  // A collision found while adding is handled like one the group reports, so renaming repeats
  // until a name is free.
  if (e == AVAHI_ERR_COLLISION) return group_changed(s.group, AVAHI_ENTRY_GROUP_COLLISION, &s);
  if (e == 0) e = avahi_entry_group_commit(s.group);
  if (e != 0) s.tell("could not be published for display computers: " + std::string(avahi_strerror(e)));
}

void client_changed(AvahiClient* c, AvahiClientState state, void* user) {
  auto& s = *static_cast<Publication::State*>(user);
  s.client = c;  // called first from within avahi_client_new
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      // Adds the service only when there is no group yet or the group is empty, so a group reset
      // while the host name settled is published again, and a live group is not added twice.
      if (s.group == nullptr || avahi_entry_group_is_empty(s.group)) add_service(s);
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The host's own name is being settled: published again once it is.
      if (s.group != nullptr) avahi_entry_group_reset(s.group);
      break;
    default:
      break;
  }
}

// The interface a loopback listener is published on: only there may it be opened.
AvahiIfIndex loopback_interface() {
  ifaddrs* all = nullptr;
  // If the interfaces cannot be listed, UNSPEC is returned and the service is published on every
  // interface.
  if (::getifaddrs(&all) != 0) return AVAHI_IF_UNSPEC;
  AvahiIfIndex found = AVAHI_IF_UNSPEC;
  for (const ifaddrs* a = all; a != nullptr; a = a->ifa_next)
    if ((a->ifa_flags & IFF_LOOPBACK) != 0 && a->ifa_name != nullptr) {
      // The first interface flagged as loopback is taken.
      found = static_cast<AvahiIfIndex>(::if_nametoindex(a->ifa_name));
      break;
    }
  ::freeifaddrs(all);
  return found;
}

std::string host_name() {
  char name[256] = {};
  // The buffer is zeroed and one byte is held back, so the name stays terminated even if it is
  // truncated. An empty or failed name falls back to "panel-host", and the domain is cut off:
  // "bench.local" becomes "bench".
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "panel-host";
  std::string n(name);
  return n.substr(0, n.find('.'));
}

}  // namespace

std::unique_ptr<Publication> Publication::start(boost::asio::io_context& io, unsigned short port, std::size_t windows,
                                                const boost::asio::ip::address& bound, std::ostream& out) {
  std::unique_ptr<Publication> p(new Publication);
  p->state_ = std::make_unique<State>();
  State& s = *p->state_;
  s.io = &io;
  s.out = &out;
  s.port = port;
  s.windows = windows;
  s.name = "panel-host on " + host_name();
  s.loopback = bound.is_loopback();
  if (s.loopback) s.interface = loopback_interface();
  if (!bound.is_unspecified()) s.protocol = bound.is_v4() ? AVAHI_PROTO_INET : AVAHI_PROTO_INET6;
  else if (bound.is_v4()) s.protocol = AVAHI_PROTO_INET;
  s.poll = avahi_threaded_poll_new();
  if (s.poll == nullptr) return nullptr;
  int error = 0;
  // Without a responder this fails at once: serve says so, and runs on.
  if (avahi_client_new(avahi_threaded_poll_get(s.poll), AvahiClientFlags(0), client_changed, &s, &error) == nullptr) {
    s.client = nullptr;
    return nullptr;
  }
  // The poll thread starts only once the client exists. If it fails to start, the destructor frees
  // both the client and the poll.
  if (avahi_threaded_poll_start(s.poll) < 0) return nullptr;
  return p;
}

Publication::~Publication() {
  if (!state_) return;
  State& s = *state_;
  // The thread is stopped first, so no callback is running while the client and its group are
  // freed.
  if (s.poll != nullptr) avahi_threaded_poll_stop(s.poll);
  // Freeing the client takes its group off the network with it.
  if (s.client != nullptr) avahi_client_free(s.client);
  if (s.poll != nullptr) avahi_threaded_poll_free(s.poll);
}

}  // namespace panel_host
