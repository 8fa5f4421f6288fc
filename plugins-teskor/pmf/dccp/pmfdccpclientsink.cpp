// "dccpclientsink": every buffer to a DCCP server.

#include "plugins-teskor/pmf/dccp/pmfdccpclientsink.h"

#include "plugins-teskor/pmf/dccp/dccp_common.h"

// Sends each rendered buffer over one client socket. start uses a descriptor that is already set
// or connects a new one, then reads the packet size that render passes on with every buffer; stop
// closes the socket if the element is told to. Properties reach the same fields through
// shared_fields, and a descriptor of -1 stands for no socket throughout.
PMF_DEBUG_CATEGORY_STATIC(dccpclientsink_debug);
#define PMF_CAT_DEFAULT dccpclientsink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_PORT, PROP_HOST, PROP_SOCK_FD, PROP_CCID, PROP_CLOSED };

guint connected_signal = 0;

}  // namespace

G_DEFINE_TYPE(PmfDCCPClientSink, pmf_dccp_client_sink, PMF_TYPE_BASE_SINK)

namespace {

gboolean stop(PmfBaseSink *bsink) noexcept {
  PmfDCCPClientSink *sink = PMF_DCCP_CLIENT_SINK(bsink);
  // With |closed| off the descriptor stays in the field, so the next start sends on the same
  // socket instead of connecting again.
  if (sink->sock_fd != -1 && sink->closed)
    pmf_dccp_socket_close(PMF_ELEMENT(sink), &sink->sock_fd);
  return TRUE;
}

gboolean start(PmfBaseSink *bsink) noexcept {
  PmfDCCPClientSink *sink = PMF_DCCP_CLIENT_SINK(bsink);
  PmfElement *element = PMF_ELEMENT(sink);
  // Set by the application or kept from an earlier run: there is no connect and no "connected"
  // signal, but the packet size is read afresh.
  if (sink->sock_fd != -1) {
    sink->pksize = pmf_dccp_get_max_packet_size(element, sink->sock_fd);
    return TRUE;
  }
  if (!pmf::dccp::connect_client(element, sink->host, sink->port, sink->ccid, &sink->server_sin,
                                 &sink->sock_fd))
    return FALSE;
  // Handlers run inside start, with the socket connected and the packet size not yet read.
  g_signal_emit(sink, connected_signal, 0, sink->sock_fd);
  // A failed query stores -1; start still succeeds, and render then returns an error for each
  // buffer.
  sink->pksize = pmf_dccp_get_max_packet_size(element, sink->sock_fd);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn render(PmfBaseSink *bsink, PmfBuffer *buf) noexcept {
  PmfDCCPClientSink *sink = PMF_DCCP_CLIENT_SINK(bsink);
  return pmf_dccp_send_buffer(PMF_ELEMENT(sink), buf, sink->sock_fd, sink->pksize);
}

// The fields behind the properties every DCCP element has.
pmf::dccp::SharedFields shared_fields(PmfDCCPClientSink *sink) {
  // The entries are positional; the last is null because this sink has no field for it.
  return {&sink->port, &sink->host, &sink->sock_fd, &sink->closed, &sink->ccid, nullptr};
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfDCCPClientSink *sink = PMF_DCCP_CLIENT_SINK(object);
  if (!pmf::dccp::set_shared_property(PMF_ELEMENT(sink), shared_fields(sink), pspec, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfDCCPClientSink *sink = PMF_DCCP_CLIENT_SINK(object);
  if (!pmf::dccp::get_shared_property(shared_fields(sink), pspec, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void finalize(GObject *object) noexcept {
  g_free(PMF_DCCP_CLIENT_SINK(object)->host);
  // The parent's finalize comes last, because the instance must not be touched after it.
  G_OBJECT_CLASS(pmf_dccp_client_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_dccp_client_sink_class_init(PmfDCCPClientSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  g_object_class_install_property(gobject_class, PROP_PORT,
                                  pmf::dccp::port_param("The port to send the packets to"));
  g_object_class_install_property(gobject_class, PROP_HOST,
                                  pmf::dccp::host_param("The host IP address to send packets to"));
  g_object_class_install_property(gobject_class, PROP_SOCK_FD,
                                  pmf::dccp::sockfd_param("The socket file descriptor"));
  g_object_class_install_property(gobject_class, PROP_CCID, pmf::dccp::ccid_param());
  g_object_class_install_property(
      gobject_class, PROP_CLOSED,
      pmf::dccp::close_socket_param("Close", "Close socket at end of stream"));

  // The id is kept for start to emit with. The offset points at the class field where a subclass
  // can put its handler.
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
  // A copy on the heap, because finalize frees the field with g_free.
  sink->host = g_strdup(pmf::dccp::kDefaultHost);
  // Must be set explicitly: a new instance is zero-filled, and 0 is a valid descriptor that start
  // would take as given.
  sink->sock_fd = -1;
  sink->closed = TRUE;
  sink->pksize = -1;
  // Equal to the default declared in ccid_param; declaring a default does not by itself store it
  // in the field.
  sink->ccid = 2;
}
