// "dynudpsink": each network buffer a UDP datagram to the address it carries.

#include "plugins-oskel/pmf/udp/pmfdynudpsink.h"

#include <unistd.h>

#include <pmf/cxx/lock.h>
#include <pmf/netbuffer/pmfnetbuffer.h>

#include <cerrno>
#include <initializer_list>

#include "plugins-oskel/pmf/udp/udp_send.h"

// Sends datagrams whose destination comes from each buffer rather than from a property. start
// settles which descriptors serve IPv4 and IPv6, render picks one by the family of the buffer's
// address, and stop closes them if the sink opened them. Only "sockfd" is shared with application
// threads, under the object lock; the other socket fields are written by init, start and stop and
// read by render without it.
PMF_DEBUG_CATEGORY(pmf_dynudpsink_debug);
#define PMF_CAT_DEFAULT pmf_dynudpsink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_SOCKFD };

// Zero is a valid descriptor, so unset has to be negative; start tests for >= 0.
constexpr gint kDefaultSockfd = -1;

}  // namespace

G_DEFINE_TYPE(PmfDynUDPSink, pmf_dynudpsink, PMF_TYPE_BASE_SINK)

namespace {

gboolean start(PmfBaseSink *bsink) noexcept {
  PmfDynUDPSink *sink = PMF_DYNUDPSINK(bsink);
  gint sockfd;
  {
    // The property is copied once under the lock, so a set_property from another thread cannot
    // change the choice halfway through start.
    pmf::MutexGuard guard(pmf::object_lock(sink));
    sockfd = sink->sockfd;
  }
  if (sockfd >= 0) {
    // One descriptor of the application's serves both families. own_sockets stays FALSE so that
    // stop leaves it open.
    sink->sock4 = sink->sock6 = sockfd;
    sink->own_sockets = FALSE;
    return TRUE;
  }
  sink->sock4 = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sink->sock6 = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sink->own_sockets = TRUE;
  // One family is enough. With IPv6 unavailable, sock4 might be 5 and sock6 -1: start succeeds,
  // and render later drops only the IPv6 datagrams, with a warning.
  if (sink->sock4 < 0 && sink->sock6 < 0) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, (NULL),
                      ("Could not create socket: %s", g_strerror(errno)));
    return FALSE;
  }
  return TRUE;
}

gboolean stop(PmfBaseSink *bsink) noexcept {
  PmfDynUDPSink *sink = PMF_DYNUDPSINK(bsink);
  // Without this check an application's descriptor, held in both fields, would be closed here, and
  // twice.
  if (sink->own_sockets) {
    for (gint fd : {sink->sock4, sink->sock6}) {
      if (fd >= 0)
        close(fd);
    }
  }
  sink->sock4 = sink->sock6 = -1;
  sink->own_sockets = FALSE;
  return TRUE;
}

// Streaming thread.
PmfFlowReturn render(PmfBaseSink *bsink, PmfBuffer *buffer) noexcept {
  PmfDynUDPSink *sink = PMF_DYNUDPSINK(bsink);
  struct sockaddr_storage dest;
  if (!PMF_IS_NETBUFFER(buffer)) {
    PMF_WARNING_OBJECT_RATELIMITED(sink, "dropping a buffer that is not a network buffer");
    return PMF_FLOW_OK;
  }
  PmfNetBuffer *nb = PMF_NETBUFFER(buffer);
  // The && stops at the first address that converts, so "from" is tried only when "to" gives none,
  // and dest holds whichever succeeded.
  if (!pmf::udp::sockaddr_from_netaddress(&nb->to, &dest) &&
      !pmf::udp::sockaddr_from_netaddress(&nb->from, &dest)) {
    PMF_WARNING_OBJECT_RATELIMITED(sink, "dropping a network buffer without an address");
    return PMF_FLOW_OK;
  }
  const gint fd = dest.ss_family == AF_INET6 ? sink->sock6 : sink->sock4;
  // A missing socket sets no errno, so the warning below supplies EAFNOSUPPORT for that case.
  if (fd < 0 || !pmf::udp::send_datagram(fd, buffer, dest)) {
    // A datagram refused on the way is lost, as UDP loses datagrams; the stream goes on.
    PMF_WARNING_OBJECT_RATELIMITED(sink, "send failed: %s",
                                   g_strerror(fd < 0 ? EAFNOSUPPORT : errno));
  }
  return PMF_FLOW_OK;
}

// A new "sockfd" takes effect at the next start; a running sink keeps the descriptors it has.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfDynUDPSink *sink = PMF_DYNUDPSINK(object);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  switch (prop_id) {
    case PROP_SOCKFD:
      sink->sockfd = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfDynUDPSink *sink = PMF_DYNUDPSINK(object);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  switch (prop_id) {
    case PROP_SOCKFD:
      g_value_set_int(value, sink->sockfd);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_dynudpsink_class_init(PmfDynUDPSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;

  g_object_class_install_property(
      gobject_class, PROP_SOCKFD,
      g_param_spec_int("sockfd", "socket handle", "Socket to use for UDP sending. (-1 == allocate)",
                       -1, G_MAXINT, kDefaultSockfd,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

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

// GObject hands over zeroed memory, where 0 would pass for an open descriptor, so all three are
// set to -1.
static void pmf_dynudpsink_init(PmfDynUDPSink *sink) {
  sink->sockfd = kDefaultSockfd;
  sink->sock4 = -1;
  sink->sock6 = -1;
}
