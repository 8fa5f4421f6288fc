// "tcpclientsrc": the bytes a TCP server sends.

#include "plugins-vellam/pmf/tcp/pmftcpclientsrc.h"

#include <unistd.h>

#include <pmf/cxx/lock.h>

#include "plugins-vellam/pmf/tcp/tcp_socket.h"

// Fills in the virtual methods of PmfBaseSrc and PmfPushSrc around a single connection. start
// copies the address, connects and makes the poll usable; create then runs on the streaming thread
// and has read_buffer take data from fd, waiting on poll. unlock makes that poll flushing so that
// a waiting create returns, unlock_stop reverses it, and stop closes the connection. The host and
// port properties are guarded by the object lock and are read again at each start.
PMF_DEBUG_CATEGORY(pmf_tcp_client_src_debug);
#define PMF_CAT_DEFAULT pmf_tcp_client_src_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_HOST, PROP_PORT };

}  // namespace

G_DEFINE_TYPE(PmfTCPClientSrc, pmf_tcp_client_src, PMF_TYPE_PUSH_SRC)

namespace {

// Works on a private copy of the host: set_property may free src->host as soon as the object lock
// is released, and the lock is not held while connecting. The copy is freed whether or not the
// connection succeeds.
gboolean start(PmfBaseSrc *bsrc) noexcept {
  PmfTCPClientSrc *src = PMF_TCP_CLIENT_SRC(bsrc);
  gchar *host;
  gint port;
  {
    pmf::MutexGuard guard(pmf::object_lock(src));
    host = g_strdup(src->host);
    port = src->port;
  }
  src->fd = pmf::tcp::connect_to(PMF_ELEMENT(src), host, port);
  g_free(host);
  // Flushing set by an unlock before the last stop would otherwise still be in force and end the
  // first wait of create.
  pmf_poll_set_flushing(src->poll, FALSE);
  return src->fd >= 0;
}

gboolean stop(PmfBaseSrc *bsrc) noexcept {
  PmfTCPClientSrc *src = PMF_TCP_CLIENT_SRC(bsrc);
  if (src->fd >= 0)
    close(src->fd);
  // Marks the connection as gone, so that neither another stop nor finalize closes a number the
  // system may have given out again.
  src->fd = -1;
  return TRUE;
}

// Any thread: ends a read that waits.
gboolean unlock(PmfBaseSrc *bsrc) noexcept {
  pmf_poll_set_flushing(PMF_TCP_CLIENT_SRC(bsrc)->poll, TRUE);
  return TRUE;
}

// Has to follow unlock before reading goes on, as the poll stays flushing until it is told
// otherwise.
gboolean unlock_stop(PmfBaseSrc *bsrc) noexcept {
  pmf_poll_set_flushing(PMF_TCP_CLIENT_SRC(bsrc)->poll, FALSE);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn create(PmfPushSrc *psrc, PmfBuffer **buf) noexcept {
  PmfTCPClientSrc *src = PMF_TCP_CLIENT_SRC(psrc);
  // The flow result of read_buffer goes back unchanged, so the end of the stream and errors reach
  // the base class from here. Passing the poll is what lets unlock end the wait.
  return pmf::tcp::read_buffer(PMF_ELEMENT(src), src->poll, src->fd, buf);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfTCPClientSrc *src = PMF_TCP_CLIENT_SRC(object);
  pmf::MutexGuard guard(pmf::object_lock(src));
  switch (prop_id) {
    case PROP_HOST: {
      const gchar *host = g_value_get_string(value);
      g_free(src->host);
      // The old string is freed first and NULL is replaced by the default host, so the field holds
      // a string of its own afterwards. An open connection is not affected; start reads the field
      // next time.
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
  PmfTCPClientSrc *src = PMF_TCP_CLIENT_SRC(object);
  pmf::MutexGuard guard(pmf::object_lock(src));
  switch (prop_id) {
    case PROP_HOST:
      // The value gets its own copy, made while the lock keeps set_property from freeing the
      // string.
      g_value_set_string(value, src->host);
      break;
    case PROP_PORT:
      g_value_set_int(value, src->port);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfTCPClientSrc *src = PMF_TCP_CLIENT_SRC(object);
  if (src->fd >= 0)
    close(src->fd);
  pmf_poll_free(src->poll);
  g_free(src->host);
  // Chaining up comes last, because the parent's finalize ends the life of the object and its
  // fields may not be used afterwards.
  G_OBJECT_CLASS(pmf_tcp_client_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_tcp_client_src_class_init(PmfTCPClientSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_HOST,
      g_param_spec_string("host", "Host", "The host IP address to receive packets from",
                          pmf::tcp::kDefaultHost, rw));
  // The range given here, 0 to 65535, is enforced by GObject before set_property runs, so the
  // setter does not check the port itself.
  g_object_class_install_property(
      gobject_class, PROP_PORT,
      g_param_spec_int("port", "Port", "The port to receive packets from", 0, G_MAXUINT16,
                       pmf::tcp::kDefaultPort, rw));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "TCP client source", "Source/Network",
                                       "Receive data as a client over the network via TCP",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSrcClass *basesrc_class = PMF_BASE_SRC_CLASS(klass);
  basesrc_class->start = start;
  basesrc_class->stop = stop;
  basesrc_class->unlock = unlock;
  basesrc_class->unlock_stop = unlock_stop;
  PMF_PUSH_SRC_CLASS(klass)->create = create;
}

static void pmf_tcp_client_src_init(PmfTCPClientSrc *src) {
  src->host = g_strdup(pmf::tcp::kDefaultHost);
  src->port = pmf::tcp::kDefaultPort;
  // A zero-filled instance would hold descriptor 0, which stop and finalize would take for an open
  // connection.
  src->fd = -1;
  // Created once for the life of the element rather than in start, so unlock has a poll to work on
  // even when no connection exists; finalize frees it.
  src->poll = pmf_poll_new(TRUE);
}
