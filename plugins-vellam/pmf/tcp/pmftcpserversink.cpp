// "tcpserversink": a multifdsink whose clients connect to it over TCP.

#include "plugins-vellam/pmf/tcp/pmftcpserversink.h"

#include <unistd.h>

#include <pmf/cxx/lock.h>

#include <cerrno>

#include "plugins-vellam/pmf/tcp/tcp_socket.h"

// Adds a listening socket to the descriptor set of PmfMultiFdSink and leaves queueing and writing
// to that parent class. init_server opens the socket and puts it in the set before the poll thread
// runs; wait_server, called on that thread after each wait, accepts connections and hands them to
// pmf_multi_fd_sink_add. client_gone closes a descriptor after its client left, and close_server
// takes the socket out once the poll thread has ended. That order lets the server field go without
// a lock.
PMF_DEBUG_CATEGORY(pmf_tcp_server_sink_debug);
#define PMF_CAT_DEFAULT pmf_tcp_server_sink_debug

namespace {

// GObject reserves property id 0, so PROP_0 only takes up that number.
enum { PROP_0, PROP_HOST, PROP_PORT, PROP_CURRENT_PORT };

}  // namespace

G_DEFINE_TYPE(PmfTCPServerSink, pmf_tcp_server_sink, PMF_TYPE_MULTI_FD_SINK)

namespace {

// Start: the listening socket joins the sink's set.
gboolean init_server(PmfMultiFdSink *parent) noexcept {
  PmfTCPServerSink *sink = PMF_TCP_SERVER_SINK(parent);
  gchar *host;
  gint port;
  {
    pmf::MutexGuard guard(pmf::object_lock(sink));
    host = g_strdup(sink->host);
    port = sink->port;
  }
  int bound = 0;
  const int fd = pmf::tcp::listen_on(PMF_ELEMENT(sink), host, port, &bound);
  g_free(host);
  // Nothing has been added to the set at this point, so a failed start leaves no socket to undo.
  if (fd < 0)
    return FALSE;
  // Comes before the descriptor is stored, since initializing the entry afterwards would wipe it.
  pmf_poll_fd_init(&sink->server);
  sink->server.fd = fd;
  pmf_poll_add_fd(parent->fdset, &sink->server);
  pmf_poll_fd_ctl_read(parent->fdset, &sink->server, TRUE);
  // Written without the object lock, hence the atomic access here and in get_property. If "port"
  // is 0 and the system picks 40123, "current-port" reads 40123 while "port" still reads 0.
  g_atomic_int_set(&sink->current_port, bound);
  PMF_DEBUG_OBJECT(sink, "listening on port %d", bound);
  return TRUE;
}

// Poll thread: accepts the clients waiting to connect.
gboolean wait_server(PmfMultiFdSink *parent, PmfPoll *set) noexcept {
  PmfTCPServerSink *sink = PMF_TCP_SERVER_SINK(parent);
  // The poll thread also wakes for client activity, so most of the work is skipped unless the
  // listening socket itself is readable.
  if (!pmf_poll_fd_can_read(set, &sink->server))
    return TRUE;
  // One wakeup can stand for several connections. With three clients waiting, three calls succeed
  // and the fourth reports EAGAIN, which ends the loop; this relies on the listening socket being
  // non-blocking, or the fourth call would stall the poll thread.
  for (;;) {
    // SOCK_CLOEXEC keeps programs started by this process from inheriting the connection.
    // Non-blocking mode is not asked for here because adding the client sets it.
    const int fd = accept4(sink->server.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      PMF_DEBUG_OBJECT(sink, "client connected on descriptor %d", fd);
      pmf_multi_fd_sink_add(parent, fd);
      continue;
    }
    // An interrupted call or a client that gave up before being accepted says nothing about the
    // listening socket, so the next one is tried.
    if (errno == EINTR || errno == ECONNABORTED)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return TRUE;
    PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_READ, (NULL),
                      ("Could not accept client on server socket: %s", g_strerror(errno)));
    return FALSE;
  }
}

// Stop: the listening socket goes.
gboolean close_server(PmfMultiFdSink *parent) noexcept {
  PmfTCPServerSink *sink = PMF_TCP_SERVER_SINK(parent);
  if (sink->server.fd >= 0) {
    // Removed from the set before closing, so the set never holds a number that the system may
    // reuse for another file.
    pmf_poll_remove_fd(parent->fdset, &sink->server);
    close(sink->server.fd);
  }
  // Resets the entry so that finalize or a further close finds no open descriptor; a
  // "current-port" of 0 then means that the sink is not listening.
  pmf_poll_fd_init(&sink->server);
  g_atomic_int_set(&sink->current_port, 0);
  return TRUE;
}

// The descriptors of clients that left were the sink's own.
void client_gone(PmfMultiFdSink *, int fd) noexcept {
  // Called after the client has left the sink, so the number is out of use here when the system
  // can hand it out again, for instance to the next accept4.
  close(fd);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfTCPServerSink *sink = PMF_TCP_SERVER_SINK(object);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  switch (prop_id) {
    case PROP_HOST: {
      const gchar *host = g_value_get_string(value);
      g_free(sink->host);
      // NULL falls back to the default host. A socket that is already listening keeps its address
      // until the next start.
      sink->host = g_strdup(host ? host : pmf::tcp::kDefaultHost);
      break;
    }
    case PROP_PORT:
      sink->port = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfTCPServerSink *sink = PMF_TCP_SERVER_SINK(object);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  switch (prop_id) {
    case PROP_HOST:
      g_value_set_string(value, sink->host);
      break;
    case PROP_PORT:
      g_value_set_int(value, sink->port);
      break;
    case PROP_CURRENT_PORT:
      g_value_set_int(value, g_atomic_int_get(&sink->current_port));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfTCPServerSink *sink = PMF_TCP_SERVER_SINK(object);
  if (sink->server.fd >= 0)
    close(sink->server.fd);
  g_free(sink->host);
  G_OBJECT_CLASS(pmf_tcp_server_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_tcp_server_sink_class_init(PmfTCPServerSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_HOST,
      g_param_spec_string("host", "host", "The host/IP to send the packets to",
                          pmf::tcp::kDefaultHost, rw));
  g_object_class_install_property(
      gobject_class, PROP_PORT,
      g_param_spec_int("port", "port", "The port to send the packets to (0=random available port)",
                       0, G_MAXUINT16, pmf::tcp::kDefaultPort, rw));
  // Readable only: GObject turns down attempts to set it, which is why set_property has no case
  // for it.
  g_object_class_install_property(
      gobject_class, PROP_CURRENT_PORT,
      g_param_spec_int("current-port", "current-port",
                       "The port number the socket is currently bound to", 0, G_MAXUINT16, 0,
                       static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "TCP server sink", "Sink/Network",
                                       "Send data as a server over the network via TCP",
                                       "Plumora developers <dev@plumora.invalid>");

  // start, stop and render are not overridden; the parent class calls these four hooks from its
  // own start, poll thread and stop.
  PmfMultiFdSinkClass *multifdsink_class = PMF_MULTI_FD_SINK_CLASS(klass);
  multifdsink_class->init = init_server;
  multifdsink_class->wait = wait_server;
  multifdsink_class->close = close_server;
  multifdsink_class->removed = client_gone;
}

static void pmf_tcp_server_sink_init(PmfTCPServerSink *sink) {
  sink->host = g_strdup(pmf::tcp::kDefaultHost);
  sink->port = pmf::tcp::kDefaultPort;
  // The checks for server.fd >= 0 in close_server and finalize need an entry marked as unused,
  // which zero-filled memory would not give, 0 being a valid descriptor.
  pmf_poll_fd_init(&sink->server);
}
