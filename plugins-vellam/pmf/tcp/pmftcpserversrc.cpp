// "tcpserversrc": the bytes of the one client that connects.

#include "plugins-vellam/pmf/tcp/pmftcpserversrc.h"

#include <unistd.h>

#include <pmf/cxx/lock.h>

#include <cerrno>

#include "plugins-vellam/pmf/tcp/tcp_socket.h"

// Serves a single TCP client as a push source. start opens the listening socket through listen_on
// and publishes its port, and the first create accepts a client, after which each create hands on
// one read_buffer result. Both the wait for the client and the waits for its data use the
// element's one poll set, so unlock can end either by making that set flushing, and unlock_stop
// makes it usable again. The two descriptors are -1 while closed, and stop returns them to that
// state so that the element can be started again.
PMF_DEBUG_CATEGORY(pmf_tcp_server_src_debug);
#define PMF_CAT_DEFAULT pmf_tcp_server_src_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// PROP_0 only takes up the value 0, because GObject property ids must start at 1.
enum { PROP_0, PROP_HOST, PROP_PORT, PROP_CURRENT_PORT };

}  // namespace

G_DEFINE_TYPE(PmfTCPServerSrc, pmf_tcp_server_src, PMF_TYPE_PUSH_SRC)

namespace {

// Opens the listening socket but accepts nobody; that is left to create, where waiting can be
// interrupted. On failure listen_on has already posted the error, and listen_fd stays negative.
gboolean start(PmfBaseSrc *bsrc) noexcept {
  PmfTCPServerSrc *src = PMF_TCP_SERVER_SRC(bsrc);
  gchar *host;
  gint port;
  {
    // The settings are copied under the lock and used after it is released, so a slow name lookup
    // doesn't hold up threads that read or set properties.
    pmf::MutexGuard guard(pmf::object_lock(src));
    host = g_strdup(src->host);
    port = src->port;
  }
  int bound = 0;
  src->listen_fd = pmf::tcp::listen_on(PMF_ELEMENT(src), host, port, &bound);
  g_free(host);
  if (src->listen_fd < 0)
    return FALSE;
  // Published only once the socket listens. With "port" 0 this is the port the system picked,
  // while src->port stays 0.
  g_atomic_int_set(&src->current_port, bound);
  // Clears a flushing state left by an earlier unlock, which would otherwise fail the first wait
  // with EBUSY.
  pmf_poll_set_flushing(src->poll, FALSE);
  return TRUE;
}

gboolean stop(PmfBaseSrc *bsrc) noexcept {
  PmfTCPServerSrc *src = PMF_TCP_SERVER_SRC(bsrc);
  // Walks over pointers so that each field is reset to -1 as well: create then accepts a new
  // client after a restart, and finalize doesn't close the same number twice.
  for (gint *fd : {&src->fd, &src->listen_fd}) {
    if (*fd >= 0)
      close(*fd);
    *fd = -1;
  }
  g_atomic_int_set(&src->current_port, 0);
  return TRUE;
}

// Any thread: ends a wait for the client or its data.
gboolean unlock(PmfBaseSrc *bsrc) noexcept {
  // The interrupted wait fails with EBUSY, which create returns as WRONG_STATE without posting an
  // error.
  pmf_poll_set_flushing(PMF_TCP_SERVER_SRC(bsrc)->poll, TRUE);
  return TRUE;
}

gboolean unlock_stop(PmfBaseSrc *bsrc) noexcept {
  pmf_poll_set_flushing(PMF_TCP_SERVER_SRC(bsrc)->poll, FALSE);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn create(PmfPushSrc *psrc, PmfBuffer **buf) noexcept {
  PmfTCPServerSrc *src = PMF_TCP_SERVER_SRC(psrc);
  // Only the first call, or one after an interrupted accept, gets in here. Once fd is set, later
  // calls go straight to reading, and further clients are not accepted.
  if (src->fd < 0) {
    src->fd = pmf::tcp::accept_client(src->poll, src->listen_fd);
    if (src->fd < 0) {
      // EBUSY means that unlock ended the wait, so it is no error. fd is still -1, and a create
      // after unlock_stop waits for a client again.
      if (errno == EBUSY)
        return PMF_FLOW_WRONG_STATE;
      PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, (NULL),
                        ("Could not accept client on server socket: %s", g_strerror(errno)));
      return PMF_FLOW_ERROR;
    }
    PMF_DEBUG_OBJECT(src, "client connected on descriptor %d", src->fd);
  }
  return pmf::tcp::read_buffer(PMF_ELEMENT(src), src->poll, src->fd, buf);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfTCPServerSrc *src = PMF_TCP_SERVER_SRC(object);
  // Changes reach the socket only at the next start, which takes its own copy of both values.
  pmf::MutexGuard guard(pmf::object_lock(src));
  switch (prop_id) {
    case PROP_HOST: {
      const gchar *host = g_value_get_string(value);
      g_free(src->host);
      // A NULL host selects the default, so src->host is never NULL for start to resolve.
      src->host = g_strdup(host ? host : pmf::tcp::kDefaultHost);
      break;
    }
    case PROP_PORT:
      src->port = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfTCPServerSrc *src = PMF_TCP_SERVER_SRC(object);
  pmf::MutexGuard guard(pmf::object_lock(src));
  switch (prop_id) {
    case PROP_HOST:
      g_value_set_string(value, src->host);
      break;
    case PROP_PORT:
      g_value_set_int(value, src->port);
      break;
    case PROP_CURRENT_PORT:
      // Read atomically because start and stop write this field without taking the object lock.
      g_value_set_int(value, g_atomic_int_get(&src->current_port));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfTCPServerSrc *src = PMF_TCP_SERVER_SRC(object);
  // Covers an object that goes away with descriptors still open; after stop both are -1 and are
  // skipped.
  for (gint fd : {src->fd, src->listen_fd}) {
    if (fd >= 0)
      close(fd);
  }
  pmf_poll_free(src->poll);
  g_free(src->host);
  G_OBJECT_CLASS(pmf_tcp_server_src_parent_class)->finalize(object);
}

}  // namespace

// Outside the unnamed namespace, as is the init function below, because G_DEFINE_TYPE declares
// both as static functions at global scope.
static void pmf_tcp_server_src_class_init(PmfTCPServerSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_HOST,
      g_param_spec_string("host", "Host", "The hostname to listen as", pmf::tcp::kDefaultHost, rw));
  g_object_class_install_property(
      gobject_class, PROP_PORT,
      g_param_spec_int("port", "Port", "The port to listen to (0=random available port)", 0,
                       G_MAXUINT16, pmf::tcp::kDefaultPort, rw));
  g_object_class_install_property(
      gobject_class, PROP_CURRENT_PORT,
      g_param_spec_int("current-port", "current-port",
                       "The port number the socket is currently bound to", 0, G_MAXUINT16, 0,
                       static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "TCP server source", "Source/Network",
                                       "Receive data as a server over the network via TCP",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSrcClass *basesrc_class = PMF_BASE_SRC_CLASS(klass);
  basesrc_class->start = start;
  basesrc_class->stop = stop;
  basesrc_class->unlock = unlock;
  basesrc_class->unlock_stop = unlock_stop;
  PMF_PUSH_SRC_CLASS(klass)->create = create;
}

static void pmf_tcp_server_src_init(PmfTCPServerSrc *src) {
  src->host = g_strdup(pmf::tcp::kDefaultHost);
  src->port = pmf::tcp::kDefaultPort;
  // Instance memory starts zeroed, and 0 is a valid descriptor, so "none" has to be set
  // explicitly. current_port can rely on the zero.
  src->listen_fd = -1;
  src->fd = -1;
  src->poll = pmf_poll_new(TRUE);
}
