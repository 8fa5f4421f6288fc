// "multiudpsink": each buffer a UDP datagram to every client of a list.

#include "plugins-oskel/pmf/udp/pmfmultiudpsink.h"

#include <netdb.h>
#include <unistd.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <cerrno>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "plugins-oskel/pmf/udp/pmfudpnetutils.h"
#include "plugins-oskel/pmf/udp/udp_send.h"

// Sends every buffer to each client in a list that applications may change while data flows. The
// "clients" property and the action signals both end in add_client and clear_clients or
// remove_client, which edit the list under the private lock and emit their notifications after
// releasing it. start chooses the sockets and applies the socket options, render walks the list
// and updates the counters that get_stats reports, and stop gives the sockets up but keeps the
// clients. Multicast options are applied both when a client is added and at start, because either
// can happen first.
PMF_DEBUG_CATEGORY(pmf_multiudpsink_debug);
#define PMF_CAT_DEFAULT pmf_multiudpsink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_CLIENTS, PROP_SOCKFD, PROP_TTL, PROP_TTL_MC, PROP_LOOP };

enum {
  SIGNAL_ADD,
  SIGNAL_REMOVE,
  SIGNAL_CLEAR,
  SIGNAL_GET_STATS,
  SIGNAL_CLIENT_ADDED,
  SIGNAL_CLIENT_REMOVED,
  LAST_SIGNAL
};

// Signal ids, filled in by class_init and indexed by the enum above.
guint signals[LAST_SIGNAL] = {};

// The defaults are used twice, as initial field values and in the property specs, so that what a
// property advertises matches what a new sink holds.
constexpr gint kDefaultSockfd = -1;
constexpr gint kDefaultTtl = 64;
constexpr gint kDefaultTtlMc = 1;
constexpr gboolean kDefaultLoop = TRUE;

// Wall-clock time, from microseconds to nanoseconds: 1500000 becomes 1500000000. It can jump when
// the system clock is set.
guint64 now_ns() {
  return guint64(g_get_real_time()) * 1000;
}

struct Client {
  std::string host;
  gint port = 0;
  struct sockaddr_storage addr = {};
  int refcount = 1;  // added this many times
  guint64 bytes_sent = 0;
  guint64 packets_sent = 0;
  guint64 connect_time = 0;
};

using ClientName = std::pair<std::string, gint>;

}  // namespace

struct _PmfMultiUDPSinkPrivate {
  // Guards the fields below; never held while signals are emitted.
  pmf::Mutex lock;
  std::vector<Client> clients PMF_GUARDED_BY(lock);
  // Read by start only; the descriptors in use are the two below.
  gint sockfd PMF_GUARDED_BY(lock) = kDefaultSockfd;  // "sockfd": the application's
  gint ttl PMF_GUARDED_BY(lock) = kDefaultTtl;
  gint ttl_mc PMF_GUARDED_BY(lock) = kDefaultTtlMc;
  gboolean loop PMF_GUARDED_BY(lock) = kDefaultLoop;
  // The sockets datagrams leave from while started, -1 when none: IPv4 and IPv6.
  int sock4 PMF_GUARDED_BY(lock) = -1;
  int sock6 PMF_GUARDED_BY(lock) = -1;
  bool own_sockets PMF_GUARDED_BY(lock) = false;  // the sink made them
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfMultiUDPSink, pmf_multiudpsink, PMF_TYPE_BASE_SINK)
PMF_DEFINE_CXX_PRIVATE(PmfMultiUDPSink, pmf_multiudpsink, PmfMultiUDPSinkPrivate)

namespace {

// Any family but AF_INET6 falls to the IPv4 socket. The result is -1 while stopped or when that
// socket could not be made.
int socket_for(PmfMultiUDPSinkPrivate *priv, int family) PMF_REQUIRES(priv->lock) {
  return family == AF_INET6 ? priv->sock6 : priv->sock4;
}

// The multicast options for a client of a multicast group.
void set_multicast_options(PmfMultiUDPSink *sink, PmfMultiUDPSinkPrivate *priv, Client &client)
    PMF_REQUIRES(priv->lock) {
  const int fd = socket_for(priv, client.addr.ss_family);
  // Without a socket there is nothing to set yet; start calls this again for the clients already
  // listed.
  if (fd < 0 || pmf_udp_is_multicast(&client.addr) != 1)
    return;
  // These are options of the socket, so they hold for all groups reached through it. A failure is
  // only warned about, and the client stays in the list.
  if (pmf_udp_set_ttl(fd, client.addr.ss_family, priv->ttl_mc, TRUE) < 0 ||
      pmf_udp_set_loop(fd, client.addr.ss_family, priv->loop) < 0)
    PMF_WARNING_OBJECT(sink, "could not set multicast options for %s: %s", client.host.c_str(),
                       g_strerror(errno));
}

// Adds |host|:|port| (or counts it once more); whether it is new. False with nothing changed
// when the host does not resolve.
bool add_locked(PmfMultiUDPSink *sink, PmfMultiUDPSinkPrivate *priv, const gchar *host, gint port,
                bool *is_new) PMF_REQUIRES(priv->lock) {
  *is_new = false;
  // A known client is only counted again: no new lookup, no second datagram per buffer, and its
  // statistics carry on.
  for (Client &c : priv->clients) {
    if (c.host == host && c.port == port) {
      c.refcount++;
      return true;
    }
  }
  Client client;
  // The client is built apart from the list, so a failed lookup leaves the list as it was. The
  // result is a getaddrinfo-style code, hence gai_strerror rather than errno.
  const int ret = pmf_udp_get_addr(host, port, &client.addr);
  if (ret != 0) {
    PMF_WARNING_OBJECT(sink, "could not resolve client %s: %s", host, gai_strerror(ret));
    return false;
  }
  client.host = host;
  client.port = port;
  client.connect_time = now_ns();
  // Has to come before the move below, which empties client.
  set_multicast_options(sink, priv, client);
  priv->clients.push_back(std::move(client));
  *is_new = true;
  return true;
}

// Serves both the "add" action and set_clients. "client-added" goes out only for a new entry, not
// when an existing one is counted again.
void add_client(PmfMultiUDPSink *sink, const gchar *host, gint port) noexcept {
  if (!host) {
    PMF_WARNING_OBJECT(sink, "a client needs a host");
    return;
  }
  PmfMultiUDPSinkPrivate *priv = sink->priv;
  bool is_new;
  bool added;
  {
    pmf::MutexGuard guard(&priv->lock);
    added = add_locked(sink, priv, host, port, &is_new);
  }
  // Emitted after the guard's scope has ended, because a handler may call back into the sink, and
  // those functions take the lock themselves.
  if (added && is_new)
    g_signal_emit(sink, signals[SIGNAL_CLIENT_ADDED], 0, host, port);
}

// Undoes one add. A client added twice goes from 2 to 1 on the first call and keeps receiving; the
// second call brings it to 0, erases it and emits "client-removed". An unknown client changes
// nothing.
void remove_client(PmfMultiUDPSink *sink, const gchar *host, gint port) noexcept {
  if (!host)
    return;
  PmfMultiUDPSinkPrivate *priv = sink->priv;
  bool gone = false;
  {
    pmf::MutexGuard guard(&priv->lock);
    for (auto it = priv->clients.begin(); it != priv->clients.end(); ++it) {
      if (it->host == host && it->port == port) {
        if (--it->refcount == 0) {
          // Erasing invalidates the iterator, so the loop must be left at once, as the break below
          // does.
          priv->clients.erase(it);
          gone = true;
        }
        break;
      }
    }
  }
  if (gone)
    g_signal_emit(sink, signals[SIGNAL_CLIENT_REMOVED], 0, host, port);
}

// Removes every client, emitting one removal each.
void clear_clients(PmfMultiUDPSink *sink) noexcept {
  PmfMultiUDPSinkPrivate *priv = sink->priv;
  // Names are copied out because the entries are gone by the time the signals are emitted. Counts
  // are ignored: a client added three times goes in one step.
  std::vector<ClientName> names;
  {
    pmf::MutexGuard guard(&priv->lock);
    for (const Client &c : priv->clients)
      names.emplace_back(c.host, c.port);
    priv->clients.clear();
  }
  for (const auto &[host, port] : names)
    g_signal_emit(sink, signals[SIGNAL_CLIENT_REMOVED], 0, host.c_str(), port);
}

// Returns a new array of four values: bytes, packets, time of joining in nanoseconds, and a
// constant 0. After three buffers of 1000 bytes it starts with 3000, 3. For a client not in the
// list the array is empty, so callers must check its length.
GValueArray *get_stats(PmfMultiUDPSink *sink, const gchar *host, gint port) noexcept {
  PmfMultiUDPSinkPrivate *priv = sink->priv;
  std::vector<guint64> values;
  {
    pmf::MutexGuard guard(&priv->lock);
    for (const Client &c : priv->clients) {
      // The null test comes first because comparing a std::string with a null pointer is
      // undefined.
      if (host && c.host == host && c.port == port)
        values = {c.bytes_sent, c.packets_sent, c.connect_time, 0};
    }
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValueArray *result = g_value_array_new(4);
  // One GValue is reused for all entries; appending copies it.
  GValue item = G_VALUE_INIT;
  g_value_init(&item, G_TYPE_UINT64);
  for (guint64 v : values) {
    g_value_set_uint64(&item, v);
    g_value_array_append(result, &item);
  }
  g_value_unset(&item);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return result;
}

// "host:port" or "[v6-host]:port"; false when |entry| is neither.
bool parse_client(const std::string &entry, std::string *host, gint *port) {
  std::string::size_type colon;
  if (!entry.empty() && entry[0] == '[') {
    // In "[::1]:5004" the bracket closes at index 4 and a colon must follow at 5; the host is the
    // three characters between the brackets, "::1".
    const auto close = entry.find(']');
    if (close == std::string::npos || close + 1 >= entry.size() || entry[close + 1] != ':')
      return false;
    *host = entry.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = entry.rfind(':');
    if (colon == std::string::npos)
      return false;
    *host = entry.substr(0, colon);
  }
  gchar *end = nullptr;
  // The checks below refuse a port with no digits, with trailing characters ("80x") or outside 0
  // to 65535. A number too large for 64 bits saturates and fails the range check as well.
  const gint64 value = g_ascii_strtoll(entry.c_str() + colon + 1, &end, 10);
  if (end == entry.c_str() + colon + 1 || *end != '\0' || value < 0 || value > G_MAXUINT16 ||
      host->empty())
    return false;
  *port = gint(value);
  return true;
}

// "clients": the list replaces the one there was.
void set_clients(PmfMultiUDPSink *sink, const gchar *text) {
  // Clients that are also in the new list are removed and added afresh, so both signals go out for
  // them and their counters restart at zero.
  clear_clients(sink);
  gchar **entries = g_strsplit(text ? text : "", ",", 0);
  for (gchar **e = entries; *e; ++e) {
    std::string entry = g_strstrip(*e);
    // Stray commas, as in "a:1,,b:2", are skipped without a warning.
    if (entry.empty())
      continue;
    std::string host;
    gint port;
    if (parse_client(entry, &host, &port))
      add_client(sink, host.c_str(), port);
    else
      PMF_WARNING_OBJECT(sink, "ignoring client \"%s\": not host:port", entry.c_str());
  }
  g_strfreev(entries);
}

// Writes the form parse_client reads: host "::1" with port 5004 becomes "[::1]:5004". A client
// appears once however often it was added, so setting the result again brings its count back to 1.
// The caller owns the string.
gchar *clients_string(PmfMultiUDPSinkPrivate *priv) PMF_REQUIRES(priv->lock) {
  std::string text;
  for (const Client &c : priv->clients) {
    if (!text.empty())
      text += ",";
    const bool v6 = c.host.find(':') != std::string::npos;
    text += (v6 ? "[" + c.host + "]" : c.host) + ":" + std::to_string(c.port);
  }
  return g_strdup(text.c_str());
}

// The lock is held throughout, so a client added meanwhile either is in the list for the final
// loop or finds the sockets ready.
gboolean start(PmfBaseSink *bsink) noexcept {
  PmfMultiUDPSink *sink = PMF_MULTIUDPSINK(bsink);
  PmfMultiUDPSinkPrivate *priv = sink->priv;
  pmf::MutexGuard guard(&priv->lock);
  if (priv->sockfd >= 0) {
    // The application's descriptor serves both families, and its unicast TTL is left alone; only
    // the multicast options below may touch it.
    priv->sock4 = priv->sock6 = priv->sockfd;
    priv->own_sockets = false;
  } else {
    priv->sock4 = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    priv->sock6 = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    priv->own_sockets = true;
    // A single family is enough to start; clients of the other then fail in render, one by one.
    if (priv->sock4 < 0 && priv->sock6 < 0) {
      PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, (NULL),
                        ("Could not create socket: %s", g_strerror(errno)));
      return FALSE;
    }
    if (priv->sock4 >= 0)
      pmf_udp_set_ttl(priv->sock4, AF_INET, priv->ttl, FALSE);
    if (priv->sock6 >= 0)
      pmf_udp_set_ttl(priv->sock6, AF_INET6, priv->ttl, FALSE);
  }
  // Clients added while the sink was stopped had no socket to set options on, so they are caught
  // up here.
  for (Client &c : priv->clients)
    set_multicast_options(sink, priv, c);
  return TRUE;
}

// Clients and their counters survive, so a restarted sink goes on sending to the same list.
gboolean stop(PmfBaseSink *bsink) noexcept {
  PmfMultiUDPSinkPrivate *priv = PMF_MULTIUDPSINK(bsink)->priv;
  pmf::MutexGuard guard(&priv->lock);
  // An application's descriptor sits in both fields and must not be closed here.
  if (priv->own_sockets) {
    for (int fd : {priv->sock4, priv->sock6}) {
      if (fd >= 0)
        close(fd);
    }
  }
  priv->sock4 = priv->sock6 = -1;
  priv->own_sockets = false;
  return TRUE;
}

// Streaming thread.
PmfFlowReturn render(PmfBaseSink *bsink, PmfBuffer *buffer) noexcept {
  PmfMultiUDPSink *sink = PMF_MULTIUDPSINK(bsink);
  PmfMultiUDPSinkPrivate *priv = sink->priv;
  // Held for the whole round: the list cannot change under the loop, and add, remove and get_stats
  // wait until the buffer has gone to all clients.
  pmf::MutexGuard guard(&priv->lock);
  // A failure for one client does not keep the buffer from the rest. With no clients the buffer is
  // simply consumed.
  for (Client &c : priv->clients) {
    const int fd = socket_for(priv, c.addr.ss_family);
    if (fd >= 0 && pmf::udp::send_datagram(fd, buffer, c.addr)) {
      // Only successful sends count, each with the full buffer size.
      c.bytes_sent += PMF_BUFFER_SIZE(buffer);
      c.packets_sent++;
    } else {
      // A datagram refused on the way is lost, as UDP loses datagrams; the stream goes on.
      PMF_WARNING_OBJECT_RATELIMITED(sink, "send to %s:%d failed: %s", c.host.c_str(), c.port,
                                     g_strerror(errno));
    }
  }
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfMultiUDPSink *sink = PMF_MULTIUDPSINK(object);
  PmfMultiUDPSinkPrivate *priv = sink->priv;
  // Handled before the lock is taken, since set_clients locks for itself and emits signals.
  if (prop_id == PROP_CLIENTS) {
    set_clients(sink, g_value_get_string(value));
    return;
  }
  pmf::MutexGuard guard(&priv->lock);
  switch (prop_id) {
    case PROP_SOCKFD:
      // Like "ttl", this is read at the next start. "ttl-mc" and "loop" are also read whenever a
      // new client is added.
      priv->sockfd = g_value_get_int(value);
      break;
    case PROP_TTL:
      priv->ttl = g_value_get_int(value);
      break;
    case PROP_TTL_MC:
      priv->ttl_mc = g_value_get_int(value);
      break;
    case PROP_LOOP:
      priv->loop = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfMultiUDPSinkPrivate *priv = PMF_MULTIUDPSINK(object)->priv;
  pmf::MutexGuard guard(&priv->lock);
  switch (prop_id) {
    case PROP_CLIENTS:
      // The value takes over the newly allocated string, so it is not copied or freed here.
      g_value_take_string(value, clients_string(priv));
      break;
    case PROP_SOCKFD:
      g_value_set_int(value, priv->sockfd);
      break;
    case PROP_TTL:
      g_value_set_int(value, priv->ttl);
      break;
    case PROP_TTL_MC:
      g_value_set_int(value, priv->ttl_mc);
      break;
    case PROP_LOOP:
      g_value_set_boolean(value, priv->loop);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// The private part goes first, because the parent's finalize ends with the instance itself being
// freed.
void finalize(GObject *object) noexcept {
  pmf_multiudpsink_private_delete(PMF_MULTIUDPSINK(object));
  G_OBJECT_CLASS(pmf_multiudpsink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_multiudpsink_class_init(PmfMultiUDPSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_CLIENTS,
      g_param_spec_string("clients", "Clients",
                          "A comma separated list of host:port pairs with destinations", "", rw));
  g_object_class_install_property(
      gobject_class, PROP_SOCKFD,
      g_param_spec_int("sockfd", "Socket Handle", "Socket to use for UDP sending. (-1 == allocate)",
                       -1, G_MAXINT, kDefaultSockfd, rw));
  g_object_class_install_property(
      gobject_class, PROP_TTL,
      g_param_spec_int("ttl", "Unicast TTL", "Used for setting the unicast TTL parameter", 0, 255,
                       kDefaultTtl, rw));
  g_object_class_install_property(
      gobject_class, PROP_TTL_MC,
      g_param_spec_int("ttl-mc", "Multicast TTL", "Used for setting the multicast TTL parameter", 0,
                       255, kDefaultTtlMc, rw));
  g_object_class_install_property(
      gobject_class, PROP_LOOP,
      g_param_spec_boolean("loop", "Multicast Loopback",
                           "Used for setting the multicast loop parameter", kDefaultLoop, rw));

  // G_SIGNAL_ACTION marks signals that applications emit by name to make the sink do something;
  // the two notifications further down lack it.
  const auto action = static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION);
  const GType type = G_TYPE_FROM_CLASS(klass);
  // The struct offset names the class slot to call on emission, so "add" reaches add_client
  // through the assignment to klass->add below.
  signals[SIGNAL_ADD] =
      g_signal_new("add", type, action, G_STRUCT_OFFSET(PmfMultiUDPSinkClass, add), nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 2, G_TYPE_STRING, G_TYPE_INT);
  signals[SIGNAL_REMOVE] =
      g_signal_new("remove", type, action, G_STRUCT_OFFSET(PmfMultiUDPSinkClass, remove), nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 2, G_TYPE_STRING, G_TYPE_INT);
  signals[SIGNAL_CLEAR] =
      g_signal_new("clear", type, action, G_STRUCT_OFFSET(PmfMultiUDPSinkClass, clear), nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 0);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  signals[SIGNAL_GET_STATS] = g_signal_new(
      "get-stats", type, action, G_STRUCT_OFFSET(PmfMultiUDPSinkClass, get_stats), nullptr, nullptr,
      nullptr, g_value_array_get_type(), 2, G_TYPE_STRING, G_TYPE_INT);
  G_GNUC_END_IGNORE_DEPRECATIONS
  signals[SIGNAL_CLIENT_ADDED] = g_signal_new(
      "client-added", type, G_SIGNAL_RUN_LAST, G_STRUCT_OFFSET(PmfMultiUDPSinkClass, client_added),
      nullptr, nullptr, nullptr, G_TYPE_NONE, 2, G_TYPE_STRING, G_TYPE_INT);
  signals[SIGNAL_CLIENT_REMOVED] =
      g_signal_new("client-removed", type, G_SIGNAL_RUN_LAST,
                   G_STRUCT_OFFSET(PmfMultiUDPSinkClass, client_removed), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 2, G_TYPE_STRING, G_TYPE_INT);

  // Only the actions get a handler. The slots for client_added and client_removed stay null, and
  // emitting those signals then runs just the connected handlers.
  klass->add = add_client;
  klass->remove = remove_client;
  klass->clear = clear_clients;
  klass->get_stats = get_stats;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "UDP packet sender", "Sink/Network",
                                       "Send data over the network via UDP",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSinkClass *basesink_class = PMF_BASE_SINK_CLASS(klass);
  basesink_class->start = start;
  basesink_class->stop = stop;
  basesink_class->render = render;
}

// The private struct has C++ members that zeroed GObject memory would not construct, so it is
// created here and deleted in finalize.
static void pmf_multiudpsink_init(PmfMultiUDPSink *sink) {
  sink->priv = pmf_multiudpsink_private_new(sink);
}
