// The DCCP elements' shared pieces.

#include "plugins-teskor/pmf/dccp/dccp_common.h"

#include <arpa/inet.h>

#include "plugins-teskor/pmf/dccp/pmfdccp.h"

namespace pmf::dccp {

namespace {
// Holds the work common to the DCCP elements: opening client and server sockets, handling their
// shared properties and reading messages into buffers. The two open functions run the socket-layer
// steps in a fixed order, and a failure after the socket exists closes it again. The property
// functions reach an element's fields through SharedFields, and their false result tells the
// element to handle the property itself.
constexpr auto kReadWrite = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
}

bool connect_client(PmfElement *element, const gchar *host, gint port, guint8 ccid,
                    struct sockaddr_in *sin, gint *fd) {
  gchar *ip = pmf_dccp_host_to_ip(element, host);
  // The lookup comes before the socket is created, so an unknown host leaves no socket to close.
  if (!ip) {
    PMF_CAT_ERROR_OBJECT(dccp_debug, element, "cannot resolve hostname");
    return false;
  }
  *sin = {};
  sin->sin_family = AF_INET;
  // Network byte order: port 5001 is 0x1389 and is stored as the bytes 0x13, 0x89.
  sin->sin_port = htons(guint16(port));
  inet_pton(AF_INET, ip, &sin->sin_addr);
  g_free(ip);
  *fd = pmf_dccp_create_new_socket(element);
  if (*fd < 0) {
    *fd = -1;
    return false;
  }
  // The CCID is requested before connecting because DCCP negotiates features during the handshake.
  // If the request fails, no connection is attempted.
  if (!pmf_dccp_set_ccid(element, *fd, ccid) || !pmf_dccp_connect_to_server(element, *sin, *fd)) {
    // Takes the descriptor's address, so that it can be reset as well as closed.
    pmf_dccp_socket_close(element, fd);
    return false;
  }
  return true;
}

bool open_server(PmfElement *element, gint port, guint8 ccid, struct sockaddr_in *sin, gint *fd) {
  *fd = pmf_dccp_create_new_socket(element);
  if (*fd < 0) {
    *fd = -1;
    return false;
  }
  *sin = {};
  sin->sin_family = AF_INET;
  sin->sin_port = htons(guint16(port));
  sin->sin_addr.s_addr = htonl(INADDR_ANY);
  // The order matters: address reuse has to be set before the bind to have an effect on it, and
  // the CCID before listening so that it applies to incoming handshakes. The first failure skips
  // the remaining steps.
  if (!pmf_dccp_make_address_reusable(element, *fd) ||
      !pmf_dccp_bind_server_socket(element, *fd, *sin) || !pmf_dccp_set_ccid(element, *fd, ccid) ||
      !pmf_dccp_listen_server_socket(element, *fd)) {
    pmf_dccp_socket_close(element, fd);
    return false;
  }
  return true;
}

// The handler found at class_offset runs before handlers connected without the after flag; it
// takes one int and returns nothing.
guint install_connected_signal(GType type, guint class_offset) {
  return g_signal_new("connected", type, G_SIGNAL_RUN_FIRST, class_offset, nullptr, nullptr,
                      g_cclosure_marshal_VOID__INT, G_TYPE_NONE, 1, G_TYPE_INT);
}

namespace {

// Stores |value| (may hold none) as the caps in |*slot| and on the source pad of |src|.
void set_caps_property(PmfBaseSrc *src, PmfCaps **slot, const GValue *value) {
  const PmfCaps *given = pmf_value_get_caps(value);
  // A value without caps means ANY, so the slot is not left null. Copying before the old caps are
  // released also allows the value to hold the very caps now in the slot.
  PmfCaps *caps = given ? pmf_caps_copy(given) : pmf_caps_new_any();
  PmfCaps *old = *slot;
  *slot = caps;
  if (old)
    pmf_caps_unref(old);
  pmf_pad_set_caps(PMF_BASE_SRC_PAD(src), caps);
}

bool named(const GParamSpec *pspec, const char *name) {
  return g_str_equal(pspec->name, name);
}

}  // namespace

bool set_shared_property(PmfElement *element, const SharedFields &fields, const GParamSpec *pspec,
                         const GValue *value) {
  // Each test checks the field pointer before the name, so a property the element lacks falls
  // through to the final false instead of reaching a null pointer.
  if (fields.port && named(pspec, "port")) {
    *fields.port = g_value_get_int(value);
  } else if (fields.host && named(pspec, "host")) {
    if (!g_value_get_string(value)) {
      g_warning("host property cannot be NULL");
      // Still true, because the property was recognised; the previous host stays in place.
      return true;
    }
    g_free(*fields.host);
    *fields.host = g_value_dup_string(value);
  } else if (fields.sock_fd && named(pspec, "sockfd")) {
    *fields.sock_fd = g_value_get_int(value);
  } else if (fields.closed && named(pspec, "close-socket")) {
    *fields.closed = g_value_get_boolean(value);
  } else if (fields.ccid && named(pspec, "ccid")) {
    *fields.ccid = guint8(g_value_get_int(value));
  } else if (fields.caps && named(pspec, "caps")) {
    set_caps_property(PMF_BASE_SRC(element), fields.caps, value);
  } else {
    return false;
  }
  return true;
}

// Uses the same null checks as the setter. The host string is copied into the value, so the caller
// does not share the element's own.
bool get_shared_property(const SharedFields &fields, const GParamSpec *pspec, GValue *value) {
  if (fields.port && named(pspec, "port"))
    g_value_set_int(value, *fields.port);
  else if (fields.host && named(pspec, "host"))
    g_value_set_string(value, *fields.host);
  else if (fields.sock_fd && named(pspec, "sockfd"))
    g_value_set_int(value, *fields.sock_fd);
  else if (fields.closed && named(pspec, "close-socket"))
    g_value_set_boolean(value, *fields.closed);
  else if (fields.ccid && named(pspec, "ccid"))
    g_value_set_int(value, *fields.ccid);
  else if (fields.caps && named(pspec, "caps"))
    pmf_value_set_caps(value, *fields.caps);
  else
    return false;
  return true;
}

PmfFlowReturn create_from(PmfElement *element, int fd, PmfCaps *caps, PmfBuffer **buf) {
  PMF_LOG_OBJECT(element, "reading a buffer");
  const PmfFlowReturn ret = pmf_dccp_read_buffer(element, fd, buf);
  // ANY says nothing about the format, so such a buffer goes out without caps. The result is
  // tested first because *buf can be relied on only after a successful read.
  if (ret == PMF_FLOW_OK && caps && !pmf_caps_is_any(caps))
    pmf_buffer_set_caps(*buf, caps);
  return ret;
}

void init_live_source(PmfBaseSrc *src) {
  pmf_base_src_set_format(src, PMF_FORMAT_TIME);
  // create_from sets no timestamp itself, so the base class has to stamp each buffer.
  pmf_base_src_set_do_timestamp(src, TRUE);
  pmf_base_src_set_live(src, TRUE);
}

GParamSpec *ccid_param() {
  return g_param_spec_int("ccid", "CCID", "The Congestion Control IDentified to be used", 2,
                          G_MAXINT, 2, kReadWrite);
}

GParamSpec *caps_param() {
  return g_param_spec_boxed("caps", "Caps", "The caps of the source pad", PMF_TYPE_CAPS,
                            kReadWrite);
}

// The upper limit of 65535 keeps the port within the guint16 that both open functions convert it
// to.
GParamSpec *port_param(const char *blurb) {
  return g_param_spec_int("port", "Port", blurb, 0, G_MAXUINT16, 5001, kReadWrite);
}

GParamSpec *host_param(const char *blurb) {
  return g_param_spec_string("host", "Host", blurb, kDefaultHost, kReadWrite);
}

// The default of -1 stands for no socket, the same value the open functions leave when no socket
// could be created.
GParamSpec *sockfd_param(const char *blurb) {
  return g_param_spec_int("sockfd", "Socket fd", blurb, -1, G_MAXINT, -1, kReadWrite);
}

GParamSpec *close_socket_param(const char *nick, const char *blurb) {
  return g_param_spec_boolean("close-socket", nick, blurb, TRUE, kReadWrite);
}

}  // namespace pmf::dccp
