// "udpsink": each buffer a UDP datagram to one destination.

#include "plugins-oskel/pmf/udp/pmfudpsink.h"

#include <netdb.h>
#include <unistd.h>

#include <pmf/cxx/lock.h>

#include <cerrno>

#include "plugins-oskel/pmf/udp/udp_send.h"

// Sends the buffers of a stream as UDP datagrams to a destination that is fixed when the element
// starts. The properties fill uri, ttl_mc and loop under the object lock; start copies them,
// resolves the host and opens the socket, render sends through it and stop closes it. A property
// set while the element runs therefore takes effect at the next start. Setup failures stop the
// element with an error message, whereas a failed send only logs a warning.
PMF_DEBUG_CATEGORY(pmf_udpsink_debug);
#define PMF_CAT_DEFAULT pmf_udpsink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// GObject reserves property id 0, so PROP_0 holds that place and the real ids start at 1.
enum { PROP_0, PROP_HOST, PROP_PORT, PROP_TTL_MC, PROP_LOOP };

constexpr const char *kDefaultHost = "localhost";
constexpr gint kDefaultPort = 4951;
constexpr gint kDefaultTtlMc = 1;

}  // namespace

// Declares pmf_udpsink_parent_class, which finalize uses, so the callbacks have to come after this
// line.
G_DEFINE_TYPE(PmfUDPSink, pmf_udpsink, PMF_TYPE_BASE_SINK)

namespace {

gboolean start(PmfBaseSink *bsink) noexcept {
  PmfUDPSink *sink = PMF_UDPSINK(bsink);
  gchar *host;
  gint port, ttl_mc;
  gboolean loop;
  {
    // Copies the settings so that the lock is not held during name resolution, which can block for
    // a long time. The host needs its own copy because set_property may free the original
    // meanwhile.
    pmf::MutexGuard guard(pmf::object_lock(sink));
    host = g_strdup(sink->uri.host);
    port = sink->uri.port;
    ttl_mc = sink->ttl_mc;
    loop = sink->loop;
  }
  gboolean ok = FALSE;
  // The resolved family also decides the socket's family, so an IPv6 destination gets an IPv6
  // socket.
  const int ret = pmf_udp_get_addr(host, port, &sink->dest);
  if (ret != 0) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, SETTINGS, (NULL),
                      ("Could not resolve %s: %s", host, gai_strerror(ret)));
  } else if ((sink->sock = socket(sink->dest.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) < 0) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, (NULL), ("socket failed: %s", g_strerror(errno)));
  } else {
    ok = TRUE;
    // The hop limit and loopback are applied to multicast destinations only; a unicast one keeps
    // the system's defaults. The second call is skipped when the first fails, so errno still
    // belongs to the call that failed.
    if (pmf_udp_is_multicast(&sink->dest) == 1 &&
        (pmf_udp_set_ttl(sink->sock, sink->dest.ss_family, ttl_mc, TRUE) < 0 ||
         pmf_udp_set_loop(sink->sock, sink->dest.ss_family, loop) < 0)) {
      PMF_ELEMENT_ERROR(sink, RESOURCE, SETTINGS, (NULL),
                        ("Could not set multicast options: %s", g_strerror(errno)));
      ok = FALSE;
    }
  }
  // Reached with an open socket only when the multicast options failed. Closing it here means a
  // failed start leaves no descriptor behind, and -1 tells stop and finalize there is nothing to
  // close.
  if (!ok && sink->sock >= 0) {
    close(sink->sock);
    sink->sock = -1;
  }
  g_free(host);
  return ok;
}

gboolean stop(PmfBaseSink *bsink) noexcept {
  PmfUDPSink *sink = PMF_UDPSINK(bsink);
  if (sink->sock >= 0)
    close(sink->sock);
  sink->sock = -1;
  return TRUE;
}

// Streaming thread.
PmfFlowReturn render(PmfBaseSink *bsink, PmfBuffer *buffer) noexcept {
  // sock and dest are read without the lock: start has set them before data flows, and
  // set_property never touches them.
  PmfUDPSink *sink = PMF_UDPSINK(bsink);
  if (!pmf::udp::send_datagram(sink->sock, buffer, sink->dest)) {
    // A datagram refused on the way (nobody listening yet, a full queue) is lost, as UDP
    // loses datagrams; the stream goes on.
    PMF_WARNING_OBJECT_RATELIMITED(sink, "send failed: %s", g_strerror(errno));
  }
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfUDPSink *sink = PMF_UDPSINK(object);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  switch (prop_id) {
    case PROP_HOST: {
      const gchar *host = g_value_get_string(value);
      // The update reads a null host as "no change", so NULL has to be replaced here for it to
      // restore the default.
      pmf_udp_uri_update(&sink->uri, host ? host : kDefaultHost, -1);
      break;
    }
    case PROP_PORT:
      pmf_udp_uri_update(&sink->uri, nullptr, g_value_get_int(value));
      break;
    case PROP_TTL_MC:
      sink->ttl_mc = g_value_get_int(value);
      break;
    case PROP_LOOP:
      sink->loop = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfUDPSink *sink = PMF_UDPSINK(object);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  switch (prop_id) {
    case PROP_HOST:
      g_value_set_string(value, sink->uri.host);
      break;
    case PROP_PORT:
      g_value_set_int(value, sink->uri.port);
      break;
    case PROP_TTL_MC:
      g_value_set_int(value, sink->ttl_mc);
      break;
    case PROP_LOOP:
      g_value_set_boolean(value, sink->loop);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfUDPSink *sink = PMF_UDPSINK(object);
  pmf_udp_uri_free(&sink->uri);
  // Covers a socket that stop has not closed. The parent's finalize comes last, since it takes
  // down the part of the object this class is built on.
  if (sink->sock >= 0)
    close(sink->sock);
  G_OBJECT_CLASS(pmf_udpsink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_udpsink_class_init(PmfUDPSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  // The static-strings flag makes GObject keep pointers to the names and descriptions instead of
  // copies, which string literals allow.
  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_HOST,
      g_param_spec_string("host", "host", "The host/IP/Multicast group to send the packets to",
                          kDefaultHost, rw));
  g_object_class_install_property(
      gobject_class, PROP_PORT,
      g_param_spec_int("port", "port", "The port to send the packets to", 0, G_MAXUINT16,
                       kDefaultPort, rw));
  g_object_class_install_property(
      gobject_class, PROP_TTL_MC,
      g_param_spec_int("ttl-mc", "Multicast TTL", "Used for setting the multicast TTL parameter", 0,
                       255, kDefaultTtlMc, rw));
  g_object_class_install_property(
      gobject_class, PROP_LOOP,
      g_param_spec_boolean("loop", "Multicast Loopback",
                           "Used for setting the multicast loop parameter", TRUE, rw));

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

// The property specs carry the same defaults but, not being construct properties, do not apply
// them, so they are set here. sock must be -1 because 0 is a valid descriptor, which finalize
// would close.
static void pmf_udpsink_init(PmfUDPSink *sink) {
  pmf_udp_uri_init(&sink->uri, kDefaultHost, kDefaultPort);
  sink->ttl_mc = kDefaultTtlMc;
  sink->loop = TRUE;
  sink->sock = -1;
}
