// "dccpclientsink": every buffer to a DCCP server.

#include "plugins-teskor/pmf/dccp/pmfdccpclientsink.h"

#include "plugins-teskor/pmf/dccp/dccp_common.h"

PMF_DEBUG_CATEGORY_STATIC(dccpclientsink_debug);
#define PMF_CAT_DEFAULT dccpclientsink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_PORT, PROP_HOST, PROP_SOCK_FD, PROP_CCID, PROP_CLOSED };

constexpr const char *kLoopback = "127.0.0.1";

guint connected_signal = 0;

}  // namespace

G_DEFINE_TYPE(PmfDCCPClientSink, pmf_dccp_client_sink, PMF_TYPE_BASE_SINK)

namespace {

gboolean stop(PmfBaseSink *bsink) noexcept {
  PmfDCCPClientSink *sink = PMF_DCCP_CLIENT_SINK(bsink);
  if (sink->sock_fd != -1 && sink->closed)
    pmf_dccp_socket_close(PMF_ELEMENT(sink), &sink->sock_fd);
  return TRUE;
}

gboolean start(PmfBaseSink *bsink) noexcept {
  PmfDCCPClientSink *sink = PMF_DCCP_CLIENT_SINK(bsink);
  PmfElement *element = PMF_ELEMENT(sink);
  if (sink->sock_fd != -1) {
    sink->pksize = pmf_dccp_get_max_packet_size(element, sink->sock_fd);
    return TRUE;
  }
  if (!pmf::dccp::connect_client(element, sink->host, sink->port, sink->ccid, &sink->server_sin,
                                 &sink->sock_fd))
    return FALSE;
  g_signal_emit(sink, connected_signal, 0, sink->sock_fd);
  sink->pksize = pmf_dccp_get_max_packet_size(element, sink->sock_fd);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn render(PmfBaseSink *bsink, PmfBuffer *buf) noexcept {
  PmfDCCPClientSink *sink = PMF_DCCP_CLIENT_SINK(bsink);
  return pmf_dccp_send_buffer(PMF_ELEMENT(sink), buf, sink->sock_fd, sink->pksize);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfDCCPClientSink *sink = PMF_DCCP_CLIENT_SINK(object);
  switch (prop_id) {
    case PROP_PORT:
      sink->port = g_value_get_int(value);
      break;
    case PROP_HOST:
      if (!g_value_get_string(value)) {
        g_warning("host property cannot be NULL");
        break;
      }
      g_free(sink->host);
      sink->host = g_value_dup_string(value);
      break;
    case PROP_SOCK_FD:
      sink->sock_fd = g_value_get_int(value);
      break;
    case PROP_CCID:
      sink->ccid = guint8(g_value_get_int(value));
      break;
    case PROP_CLOSED:
      sink->closed = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfDCCPClientSink *sink = PMF_DCCP_CLIENT_SINK(object);
  switch (prop_id) {
    case PROP_PORT:
      g_value_set_int(value, sink->port);
      break;
    case PROP_HOST:
      g_value_set_string(value, sink->host);
      break;
    case PROP_SOCK_FD:
      g_value_set_int(value, sink->sock_fd);
      break;
    case PROP_CCID:
      g_value_set_int(value, sink->ccid);
      break;
    case PROP_CLOSED:
      g_value_set_boolean(value, sink->closed);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  g_free(PMF_DCCP_CLIENT_SINK(object)->host);
  G_OBJECT_CLASS(pmf_dccp_client_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_dccp_client_sink_class_init(PmfDCCPClientSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, PROP_PORT,
                                  pmf::dccp::port_param("The port to send the packets to"));
  g_object_class_install_property(
      gobject_class, PROP_HOST,
      g_param_spec_string("host", "Host", "The host IP address to send packets to", kLoopback, rw));
  g_object_class_install_property(
      gobject_class, PROP_SOCK_FD,
      g_param_spec_int("sockfd", "Socket fd", "The socket file descriptor", -1, G_MAXINT, -1, rw));
  g_object_class_install_property(gobject_class, PROP_CCID, pmf::dccp::ccid_param());
  g_object_class_install_property(
      gobject_class, PROP_CLOSED,
      g_param_spec_boolean("close-socket", "Close", "Close socket at end of stream", TRUE, rw));

  connected_signal = pmf::dccp::install_connected_signal(
      G_TYPE_FROM_CLASS(klass), G_STRUCT_OFFSET(PmfDCCPClientSinkClass, connected));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "DCCP client sink", "Sink/Network",
                                       "Send data as a client over the network via DCCP",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseSinkClass *basesink_class = PMF_BASE_SINK_CLASS(klass);
  basesink_class->start = start;
  basesink_class->stop = stop;
  basesink_class->render = render;
  PMF_DEBUG_CATEGORY_INIT(dccpclientsink_debug, "dccpclientsink", 0, "DCCP Client Sink");
}

static void pmf_dccp_client_sink_init(PmfDCCPClientSink *sink) {
  sink->port = 5001;
  sink->host = g_strdup(kLoopback);
  sink->sock_fd = -1;
  sink->closed = TRUE;
  sink->pksize = -1;
  sink->ccid = 2;
}
