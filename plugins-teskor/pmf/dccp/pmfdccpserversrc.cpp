// "dccpserversrc": messages from the one client of a DCCP port, one buffer each.

#include "plugins-teskor/pmf/dccp/pmfdccpserversrc.h"

#include "plugins-teskor/pmf/dccp/dccp_common.h"

// Turns the messages of one connected DCCP client into buffers. The socket reaches client_sock_fd
// in one of two ways: the application sets it as a property, or start listens on the port, accepts
// a client and announces it with the "connected" signal. After that, create reads from
// client_sock_fd alone; the listening socket in sock_fd plays no part in the data path. The value
// -1 marks an empty descriptor field, and start and stop base their decisions on it.
PMF_DEBUG_CATEGORY_STATIC(dccpserversrc_debug);
#define PMF_CAT_DEFAULT dccpserversrc_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// GObject property ids must be above zero, so PROP_0 just takes up that value.
enum { PROP_0, PROP_PORT, PROP_SOCK_FD, PROP_CLOSED, PROP_CCID, PROP_CAPS };

// Filled in by class_init, which runs before the first instance exists, so start finds a valid id
// here.
guint connected_signal = 0;

}  // namespace

G_DEFINE_TYPE(PmfDCCPServerSrc, pmf_dccp_server_src, PMF_TYPE_PUSH_SRC)

namespace {

gboolean stop(PmfBaseSrc *bsrc) noexcept {
  PmfDCCPServerSrc *src = PMF_DCCP_SERVER_SRC(bsrc);
  pmf_dccp_socket_close(PMF_ELEMENT(src), &src->sock_fd);
  // With closed FALSE the descriptor stays in client_sock_fd, so a later start finds it and goes
  // on with the same client.
  if (src->client_sock_fd != -1 && src->closed)
    pmf_dccp_socket_close(PMF_ELEMENT(src), &src->client_sock_fd);
  return TRUE;
}

// The state change waits here until the one client connects.
gboolean start(PmfBaseSrc *bsrc) noexcept {
  PmfDCCPServerSrc *src = PMF_DCCP_SERVER_SRC(bsrc);
  PmfElement *element = PMF_ELEMENT(src);
  // A socket set by the application or kept by an earlier stop is used as it is: no listening, no
  // waiting and no "connected" signal.
  if (src->client_sock_fd != -1)
    return TRUE;
  if (!pmf::dccp::open_server(element, src->port, src->ccid, &src->server_sin, &src->sock_fd))
    return FALSE;
  src->client_sock_fd = pmf_dccp_server_wait_connections(element, src->sock_fd);
  if (src->client_sock_fd == -1)
    return FALSE;
  // Handlers run inside this call, before start returns, and get the very descriptor that create
  // reads from, not a duplicate.
  g_signal_emit(src, connected_signal, 0, src->client_sock_fd);
  return TRUE;
}

PmfFlowReturn create(PmfPushSrc *psrc, PmfBuffer **buf) noexcept {
  PmfDCCPServerSrc *src = PMF_DCCP_SERVER_SRC(psrc);
  return pmf::dccp::create_from(PMF_ELEMENT(src), src->client_sock_fd, src->caps, buf);
}

// The fields behind the properties every DCCP element has.
pmf::dccp::SharedFields shared_fields(PmfDCCPServerSrc *src) {
  // The socket handed out is the client's, so the "sockfd" property never shows the listening one.
  // The pointers lead into the instance and are valid as long as it lives.
  return {&src->port, nullptr, &src->client_sock_fd, &src->closed, &src->ccid, &src->caps};
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfDCCPServerSrc *src = PMF_DCCP_SERVER_SRC(object);
  // The helper picks the property by its pspec; prop_id serves just for the warning when the
  // helper does not know it.
  if (!pmf::dccp::set_shared_property(PMF_ELEMENT(src), shared_fields(src), pspec, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfDCCPServerSrc *src = PMF_DCCP_SERVER_SRC(object);
  if (!pmf::dccp::get_shared_property(shared_fields(src), pspec, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void finalize(GObject *object) noexcept {
  PmfDCCPServerSrc *src = PMF_DCCP_SERVER_SRC(object);
  // The caps stay null until the property is set. The parent's finalize comes last because the
  // instance must not be touched after it.
  if (src->caps)
    pmf_caps_unref(src->caps);
  G_OBJECT_CLASS(pmf_dccp_server_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_dccp_server_src_class_init(PmfDCCPServerSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  g_object_class_install_property(gobject_class, PROP_PORT,
                                  pmf::dccp::port_param("The port to listen to"));
  g_object_class_install_property(gobject_class, PROP_SOCK_FD,
                                  pmf::dccp::sockfd_param("The client socket file descriptor"));
  g_object_class_install_property(
      gobject_class, PROP_CLOSED,
      pmf::dccp::close_socket_param("Close socket", "Close client socket at the end of stream"));
  g_object_class_install_property(gobject_class, PROP_CCID, pmf::dccp::ccid_param());
  g_object_class_install_property(gobject_class, PROP_CAPS, pmf::dccp::caps_param());

  connected_signal = pmf::dccp::install_connected_signal(
      G_TYPE_FROM_CLASS(klass), G_STRUCT_OFFSET(PmfDCCPServerSrcClass, connected));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "DCCP server source", "Source/Network",
                                       "Receive data as a server over the network via DCCP",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseSrcClass *basesrc_class = PMF_BASE_SRC_CLASS(klass);
  basesrc_class->start = start;
  basesrc_class->stop = stop;
  PMF_PUSH_SRC_CLASS(klass)->create = create;
  PMF_DEBUG_CATEGORY_INIT(dccpserversrc_debug, "dccpserversrc", 0, "DCCP Server Source");
}

static void pmf_dccp_server_src_init(PmfDCCPServerSrc *src) {
  src->port = 5001;
  src->sock_fd = -1;
  // Zero is a valid descriptor, so a zero-filled field would make start believe that a client is
  // already there.
  src->client_sock_fd = -1;
  src->closed = TRUE;
  src->caps = nullptr;
  src->ccid = 2;
  pmf::dccp::init_live_source(PMF_BASE_SRC(src));
}
