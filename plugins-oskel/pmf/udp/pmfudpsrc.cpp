// "udpsrc": datagrams from a UDP socket, one buffer each.

#include "plugins-oskel/pmf/udp/pmfudpsrc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/netbuffer/pmfnetbuffer.h>

#include <cerrno>
#include <cstring>

#include "plugins-oskel/pmf/udp/uri_check.h"

// Receives UDP datagrams and hands each on as one buffer with its sender's address. start copies
// the properties under the object lock, then resolves, binds, joins a multicast group if the
// address is one, and opens a control pipe. create sleeps in poll on both the socket and the pipe,
// so unlock can end the wait from another thread by writing a byte; unlock_stop must drain the
// pipe before create can wait again. Host and port live in one PmfUDPUri, which the "port",
// "multicast-group" and "uri" properties and the URI handler all change.
PMF_DEBUG_CATEGORY(pmf_udpsrc_debug);
#define PMF_CAT_DEFAULT pmf_udpsrc_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// Id 0 is reserved by GObject, so PROP_0 keeps the real properties from using it.
enum {
  PROP_0,
  PROP_PORT,
  PROP_MULTICAST_GROUP,
  PROP_MULTICAST_IFACE,
  PROP_URI,
  PROP_CAPS,
  PROP_REUSE,
};

constexpr gint kDefaultPort = 4951;
constexpr const char *kDefaultGroup = "0.0.0.0";

// Declared ahead because the type macro below names it before its definition.
void uri_handler_init(gpointer g_iface, gpointer) noexcept;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfUDPSrc, pmf_udpsrc, PMF_TYPE_PUSH_SRC,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, uri_handler_init))

namespace {

// Resets the descriptor to -1, so closing twice is harmless. A number left in place could by then
// belong to another open file.
void close_fd(gint *fd) {
  if (*fd >= 0)
    close(*fd);
  *fd = -1;
}

int set_reuse(gint sock) {
  const int one = 1;
  return setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

// The port the socket is bound to.
gint bound_port(gint sock) {
  // A bind to port 0 lets the kernel pick the number, and getsockname is how to learn it.
  // sockaddr_storage has room for either family, and ntohs turns the port into host order.
  struct sockaddr_storage addr;
  socklen_t len = sizeof addr;
  if (getsockname(sock, reinterpret_cast<struct sockaddr *>(&addr), &len) < 0)
    return -1;
  if (addr.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<struct sockaddr_in6 *>(&addr)->sin6_port);
  return ntohs(reinterpret_cast<struct sockaddr_in *>(&addr)->sin_port);
}

gboolean start(PmfBaseSrc *bsrc) noexcept {
  PmfUDPSrc *src = PMF_UDPSRC(bsrc);
  gchar *host;
  gint port;
  gchar *iface;
  gboolean reuse;
  {
    // The strings are duplicated because set_property may free the originals once the lock is
    // released. The lock is not kept through name resolution, which can block.
    pmf::MutexGuard guard(pmf::object_lock(src));
    host = g_strdup(src->uri.host);
    port = src->uri.port;
    iface = g_strdup(src->multi_iface);
    reuse = src->reuse;
  }
  gboolean ok = FALSE;
  // The steps run as one chain in which the first failure posts its error and skips the rest.
  // SO_REUSEADDR has to be set before bind to have any effect on it. The pipe comes last, so no
  // failure branch has a pipe to close.
  const int ret = pmf_udp_get_addr(host, port, &src->myaddr);
  if (ret != 0) {
    PMF_ELEMENT_ERROR(src, RESOURCE, SETTINGS, (NULL),
                      ("Could not resolve %s: %s", host, gai_strerror(ret)));
  } else if ((src->sock = socket(src->myaddr.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) < 0) {
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, (NULL), ("socket failed: %s", g_strerror(errno)));
  } else if (reuse && set_reuse(src->sock) < 0) {
    PMF_ELEMENT_ERROR(src, RESOURCE, SETTINGS, (NULL),
                      ("setsockopt failed: %s", g_strerror(errno)));
  } else if (bind(src->sock, reinterpret_cast<struct sockaddr *>(&src->myaddr),
                  socklen_t(pmf_udp_get_sockaddr_length(&src->myaddr))) < 0) {
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, (NULL),
                      ("bind on %s:%d failed: %s", host, port, g_strerror(errno)));
  } else if (pmf_udp_is_multicast(&src->myaddr) == 1 &&
             pmf_udp_join_group(src->sock, &src->myaddr, iface) < 0) {
    PMF_ELEMENT_ERROR(src, RESOURCE, SETTINGS, (NULL),
                      ("Could not join multicast group %s: %s", host, g_strerror(errno)));
  } else if (pipe2(src->control, O_CLOEXEC | O_NONBLOCK) < 0) {
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, (NULL), ("pipe failed: %s", g_strerror(errno)));
  } else {
    // Set only once every step has worked. When the pipe fails after a join, joined stays FALSE
    // and closing the socket ends the membership.
    src->joined = pmf_udp_is_multicast(&src->myaddr) == 1;
    if (src->joined)
      pmf_udp_set_loop(src->sock, src->myaddr.ss_family, TRUE);
    ok = TRUE;
    const gint actual = bound_port(src->sock);
    PMF_DEBUG_OBJECT(src, "bound to %s port %d", host, actual);
    pmf::MutexGuard guard(pmf::object_lock(src));
    // Replaces only a port of 0: if the kernel picks 40213, "port" and "uri" then read 40213, and
    // a later start asks for that number again. The value is tested under the lock, so a port set
    // by another thread since the copy was taken is kept.
    if (src->uri.port == 0 && actual > 0)
      src->uri.port = actual;
  }
  if (!ok)
    close_fd(&src->sock);
  g_free(host);
  g_free(iface);
  return ok;
}

gboolean stop(PmfBaseSrc *bsrc) noexcept {
  PmfUDPSrc *src = PMF_UDPSRC(bsrc);
  // Leaving needs the open socket and the group still in myaddr, so it comes before the close.
  if (src->sock >= 0 && src->joined)
    pmf_udp_leave_group(src->sock, &src->myaddr);
  src->joined = FALSE;
  close_fd(&src->sock);
  close_fd(&src->control[0]);
  close_fd(&src->control[1]);
  return TRUE;
}

// Any thread: wakes a create waiting for data.
gboolean unlock(PmfBaseSrc *bsrc) noexcept {
  PmfUDPSrc *src = PMF_UDPSRC(bsrc);
  if (src->control[1] >= 0) {
    const char byte = 1;
    // The pipe does not block, so the caller cannot hang here. If the write fails because the pipe
    // is full, the unread bytes already make it readable and create wakes all the same.
    if (write(src->control[1], &byte, 1) < 0)
      PMF_DEBUG_OBJECT(src, "waking the reader failed: %s", g_strerror(errno));
  }
  return TRUE;
}

gboolean unlock_stop(PmfBaseSrc *bsrc) noexcept {
  PmfUDPSrc *src = PMF_UDPSRC(bsrc);
  char bytes[16];
  // Empties the pipe up to 16 bytes at a time, since several unlock calls may have written. The
  // read end does not block, so an empty pipe makes read return -1 and ends the loop. A byte left
  // behind would make the next create return at once.
  while (src->control[0] >= 0 && read(src->control[0], bytes, sizeof bytes) > 0) {
  }
  return TRUE;
}

// Address and port are passed on in network byte order, just as the socket delivered them. For a
// family other than IPv4 and IPv6 the buffer's address is left untouched.
void store_sender(PmfNetBuffer *buffer, const struct sockaddr_storage &from) {
  if (from.ss_family == AF_INET) {
    const auto *in = reinterpret_cast<const struct sockaddr_in *>(&from);
    pmf_netaddress_set_ip4_address(&buffer->from, in->sin_addr.s_addr, in->sin_port);
  } else if (from.ss_family == AF_INET6) {
    const auto *in6 = reinterpret_cast<const struct sockaddr_in6 *>(&from);
    pmf_netaddress_set_ip6_address(&buffer->from, in6->sin6_addr.s6_addr, in6->sin6_port);
  }
}

// Streaming thread: waits for the next datagram, or for unlock.
PmfFlowReturn create(PmfPushSrc *psrc, PmfBuffer **buf) noexcept {
  PmfUDPSrc *src = PMF_UDPSRC(psrc);
  // Entry 0 is the socket and entry 1 the read end of the pipe; the checks below depend on that
  // order.
  struct pollfd fds[2] = {{src->sock, POLLIN, 0}, {src->control[0], POLLIN, 0}};
  for (;;) {
    const int n = poll(fds, 2, -1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n < 0) {
      PMF_ELEMENT_ERROR(src, RESOURCE, READ, (NULL), ("poll failed: %s", g_strerror(errno)));
      return PMF_FLOW_ERROR;
    }
    // Tested before the socket, so an unlock wins when both are ready and the datagram stays
    // queued. The byte is not read here: each further create also returns at once until
    // unlock_stop has drained the pipe.
    if (fds[1].revents)
      return PMF_FLOW_WRONG_STATE;
    // Errors count as well as data, since poll reports them in revents unasked; the calls below
    // then find out what happened.
    if (fds[0].revents)
      break;
  }
  int readsize = 0;
  // On a UDP socket FIONREAD gives the size of the next datagram, so the memory fits it exactly:
  // 1200 bytes waiting means a 1200-byte allocation.
  if (ioctl(src->sock, FIONREAD, &readsize) < 0) {
    PMF_ELEMENT_ERROR(src, RESOURCE, READ, (NULL), ("ioctl failed: %s", g_strerror(errno)));
    return PMF_FLOW_ERROR;
  }
  PmfNetBuffer *out = pmf_netbuffer_new();
  PmfBuffer *buffer = PMF_BUFFER_CAST(out);
  const guint size = guint(MAX(readsize, 0));
  // At least one byte is allocated because g_malloc(0) returns NULL. An empty datagram still goes
  // through recvfrom with size 0, which takes it off the queue, and becomes a buffer of size 0.
  guint8 *data = static_cast<guint8 *>(g_malloc(MAX(size, 1u)));
  struct sockaddr_storage from;
  socklen_t fromlen = sizeof from;
  ssize_t got;
  do {
    got = recvfrom(src->sock, data, size, 0, reinterpret_cast<struct sockaddr *>(&from), &fromlen);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    // The buffer does not own the data yet, so both have to be released separately.
    g_free(data);
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(src, RESOURCE, READ, (NULL), ("receive error: %s", g_strerror(errno)));
    return PMF_FLOW_ERROR;
  }
  // MALLOCDATA records the block to free with the buffer, while DATA and SIZE describe the bytes
  // in use. From here on the buffer owns the memory.
  PMF_BUFFER_MALLOCDATA(buffer) = data;
  PMF_BUFFER_DATA(buffer) = data;
  PMF_BUFFER_SIZE(buffer) = guint(got);
  store_sender(out, from);
  {
    // set_property can replace and unref the caps from another thread, so they are read and
    // attached under the lock.
    pmf::MutexGuard guard(pmf::object_lock(src));
    if (src->caps)
      pmf_buffer_set_caps(buffer, src->caps);
  }
  PMF_LOG_OBJECT(src, "read %" G_GSSIZE_FORMAT " bytes", got);
  *buf = buffer;
  return PMF_FLOW_OK;
}

// Takes |uri| when the source can listen there. Otherwise keeps the URI it has and returns
// why (g_free it). Any thread, takes the object lock.
gchar *take_uri(PmfUDPSrc *src, const gchar *uri) {
  // Looks at the text alone, so it runs before the lock is taken.
  if (gchar *refusal = pmf::udp::uri_refusal(uri))
    return refusal;
  pmf::MutexGuard guard(pmf::object_lock(src));
  PmfUDPUri parsed;
  // Parsing goes into a copy that starts from the current host and port. Parts the URI leaves out
  // thus keep their values, and a failed parse leaves src->uri as it was.
  pmf_udp_uri_init(&parsed, src->uri.host, src->uri.port);
  if (pmf_udp_parse_uri(uri, &parsed) != 0) {
    pmf_udp_uri_free(&parsed);
    return g_strdup_printf("\"%s\" cannot be read", uri);
  }
  pmf_udp_uri_free(&src->uri);
  // The struct copy hands the host string to src->uri, so parsed must not be freed after this
  // point.
  src->uri = parsed;
  return nullptr;
}

// The URI handler: "udp" URIs, read from. A URI is refused as the "uri" property refuses it.
PmfURIType uri_get_type() noexcept {
  return PMF_URI_SRC;
}

gchar **uri_get_protocols() noexcept {
  // A null-terminated list in static storage, which the caller must not free.
  static const gchar *protocols[] = {"udp", nullptr};
  return const_cast<gchar **>(protocols);
}

// Any thread, takes the object lock. The string is interned: it outlives any later change.
const gchar *uri_get_uri(PmfURIHandler *handler) noexcept {
  PmfUDPSrc *src = PMF_UDPSRC(handler);
  pmf::MutexGuard guard(pmf::object_lock(src));
  const pmf::GCharPtr uri(pmf_udp_uri_string(&src->uri));
  return g_intern_string(uri.get());
}

gboolean uri_set_uri(PmfURIHandler *handler, const gchar *uri) noexcept {
  PmfUDPSrc *src = PMF_UDPSRC(handler);
  if (const pmf::GCharPtr refusal{take_uri(src, uri)}) {
    PMF_WARNING_OBJECT(src, "URI refused: %s", refusal.get());
    return FALSE;
  }
  // Notified after take_uri has released the object lock, because a handler that reads the
  // property back goes through get_property, which takes that lock itself.
  g_object_notify(G_OBJECT(src), "uri");
  return TRUE;
}

void uri_handler_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = uri_get_type;
  iface->get_protocols = uri_get_protocols;
  iface->get_uri = uri_get_uri;
  iface->set_uri = uri_set_uri;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfUDPSrc *src = PMF_UDPSRC(object);
  // Handled ahead of the other properties because take_uri takes the object lock on its own, and
  // the switch below runs with it held.
  if (prop_id == PROP_URI) {
    // As GObject does for a value out of a property's range: a warning, the value kept.
    if (const pmf::GCharPtr refusal{take_uri(src, g_value_get_string(value))})
      g_warning("%s: \"uri\" keeps its value: %s", PMF_OBJECT_NAME(src), refusal.get());
    return;
  }
  PmfCaps *new_caps = nullptr;
  bool caps_changed = false;
  {
    pmf::MutexGuard guard(pmf::object_lock(src));
    switch (prop_id) {
      case PROP_PORT:
        pmf_udp_uri_update(&src->uri, nullptr, g_value_get_int(value));
        break;
      case PROP_MULTICAST_GROUP: {
        const gchar *group = g_value_get_string(value);
        // NULL would mean "no change" to the update, so it is turned into the default group first.
        pmf_udp_uri_update(&src->uri, group ? group : kDefaultGroup, -1);
        break;
      }
      case PROP_MULTICAST_IFACE:
        g_free(src->multi_iface);
        src->multi_iface = g_value_dup_string(value);
        break;
      case PROP_CAPS: {
        const PmfCaps *caps = pmf_value_get_caps(value);
        // The source works on its own copy, so the caller's caps can change or go away. NULL
        // becomes ANY caps.
        new_caps = caps ? pmf_caps_copy(caps) : pmf_caps_new_any();
        if (src->caps)
          pmf_caps_unref(src->caps);
        // Two references are in play: src->caps holds one and new_caps the other. The second keeps
        // the caps alive for the pad call below, even if another thread replaces src->caps as soon
        // as the lock is released.
        src->caps = pmf_caps_ref(new_caps);
        caps_changed = true;
        break;
      }
      case PROP_REUSE:
        src->reuse = g_value_get_boolean(value);
        break;
      default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
  }
  if (caps_changed) {
    // Done outside the object lock, which then is not held while the pad handles the new caps.
    pmf_pad_set_caps(PMF_BASE_SRC_PAD(src), new_caps);
    pmf_caps_unref(new_caps);
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfUDPSrc *src = PMF_UDPSRC(object);
  pmf::MutexGuard guard(pmf::object_lock(src));
  switch (prop_id) {
    case PROP_PORT:
      g_value_set_int(value, src->uri.port);
      break;
    case PROP_MULTICAST_GROUP:
      g_value_set_string(value, src->uri.host);
      break;
    case PROP_MULTICAST_IFACE:
      g_value_set_string(value, src->multi_iface);
      break;
    case PROP_URI:
      // The URI string is freshly allocated, so the value takes it over; the host and interface
      // strings stay the source's own and are copied instead.
      g_value_take_string(value, pmf_udp_uri_string(&src->uri));
      break;
    case PROP_CAPS:
      pmf_value_set_caps(value, src->caps);
      break;
    case PROP_REUSE:
      g_value_set_boolean(value, src->reuse);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfUDPSrc *src = PMF_UDPSRC(object);
  pmf_udp_uri_free(&src->uri);
  g_free(src->multi_iface);
  if (src->caps)
    pmf_caps_unref(src->caps);
  // Descriptors already closed by stop are -1 and are skipped here.
  close_fd(&src->sock);
  close_fd(&src->control[0]);
  close_fd(&src->control[1]);
  G_OBJECT_CLASS(pmf_udpsrc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_udpsrc_class_init(PmfUDPSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_PORT,
      g_param_spec_int("port", "Port", "The port to receive the packets from, 0=allocate", 0,
                       G_MAXUINT16, kDefaultPort, rw));
  g_object_class_install_property(
      gobject_class, PROP_MULTICAST_GROUP,
      g_param_spec_string("multicast-group", "Multicast Group",
                          "The Address of multicast group to join", kDefaultGroup, rw));
  g_object_class_install_property(
      gobject_class, PROP_MULTICAST_IFACE,
      g_param_spec_string("multicast-iface", "Multicast Interface",
                          "The network interface on which to join the multicast group", nullptr,
                          rw));
  // The default text spells out kDefaultGroup and kDefaultPort, so it has to change together with
  // them.
  g_object_class_install_property(
      gobject_class, PROP_URI,
      g_param_spec_string("uri", "URI", "URI in the form of udp://multicast_group:port",
                          "udp://0.0.0.0:4951", rw));
  g_object_class_install_property(
      gobject_class, PROP_CAPS,
      g_param_spec_boxed("caps", "Caps", "The caps of the source pad", PMF_TYPE_CAPS, rw));
  g_object_class_install_property(
      gobject_class, PROP_REUSE,
      g_param_spec_boolean("reuse", "Reuse", "Enable reuse of the port", TRUE, rw));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "UDP packet receiver", "Source/Network",
                                       "Receive data over the network via UDP",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSrcClass *basesrc_class = PMF_BASE_SRC_CLASS(klass);
  basesrc_class->start = start;
  basesrc_class->stop = stop;
  basesrc_class->unlock = unlock;
  basesrc_class->unlock_stop = unlock_stop;
  PMF_PUSH_SRC_CLASS(klass)->create = create;
}

// The defaults are set here because the property specs only describe them. The descriptors must
// start at -1, as close_fd would take 0 for an open one and close it.
static void pmf_udpsrc_init(PmfUDPSrc *src) {
  pmf_udp_uri_init(&src->uri, kDefaultGroup, kDefaultPort);
  src->multi_iface = nullptr;
  src->caps = nullptr;
  src->reuse = TRUE;
  src->sock = -1;
  src->control[0] = src->control[1] = -1;
  src->joined = FALSE;
  pmf_base_src_set_live(PMF_BASE_SRC(src), TRUE);
  pmf_base_src_set_format(PMF_BASE_SRC(src), PMF_FORMAT_TIME);
  pmf_base_src_set_do_timestamp(PMF_BASE_SRC(src), TRUE);
}
