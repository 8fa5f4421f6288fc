// "tcpclientsink": buffers written to a TCP server.

#include "plugins-vellam/pmf/tcp/pmftcpclientsink.h"

#include <unistd.h>

#include <pmf/cxx/lock.h>

#include "plugins-vellam/pmf/tcp/tcp_socket.h"

// Fills in the virtual methods of PmfBaseSink around a single connection. start copies the address
// and connects; after that set_caps and render run on the streaming thread and both send through
// write_buffer, sharing fd, poll and headers_sent. The caps have to come before their buffers,
// since headers_sent, set by set_caps, decides whether render drops the buffers flagged IN_CAPS.
// unlock and unlock_stop switch the flushing state of the poll, and stop closes the connection.
PMF_DEBUG_CATEGORY(pmf_tcp_client_sink_debug);
#define PMF_CAT_DEFAULT pmf_tcp_client_sink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_HOST, PROP_PORT };

}  // namespace

G_DEFINE_TYPE(PmfTCPClientSink, pmf_tcp_client_sink, PMF_TYPE_BASE_SINK)

namespace {

// The address is copied under the object lock and the lock is released before connecting, because
// set_property on another thread may free sink->host in the meantime. A negative descriptor from
// connect_to makes the start fail.
gboolean start(PmfBaseSink *bsink) noexcept {
  PmfTCPClientSink *sink = PMF_TCP_CLIENT_SINK(bsink);
  gchar *host;
  gint port;
  {
    pmf::MutexGuard guard(pmf::object_lock(sink));
    host = g_strdup(sink->host);
    port = sink->port;
  }
  sink->fd = pmf::tcp::connect_to(PMF_ELEMENT(sink), host, port);
  g_free(host);
  // A new connection has received nothing yet, so the next set_caps has to send the headers again.
  sink->headers_sent = FALSE;
  // An unlock from an earlier run may have left the poll flushing, which would keep writes on the
  // new connection from waiting for room.
  pmf_poll_set_flushing(sink->poll, FALSE);
  return sink->fd >= 0;
}

gboolean stop(PmfBaseSink *bsink) noexcept {
  PmfTCPClientSink *sink = PMF_TCP_CLIENT_SINK(bsink);
  if (sink->fd >= 0)
    close(sink->fd);
  // With -1 stored, a second stop or finalize does not close the same number again, which may by
  // then belong to another open file.
  sink->fd = -1;
  return TRUE;
}

// Any thread: ends a write that waits for room.
gboolean unlock(PmfBaseSink *bsink) noexcept {
  pmf_poll_set_flushing(PMF_TCP_CLIENT_SINK(bsink)->poll, TRUE);
  return TRUE;
}

gboolean unlock_stop(PmfBaseSink *bsink) noexcept {
  pmf_poll_set_flushing(PMF_TCP_CLIENT_SINK(bsink)->poll, FALSE);
  return TRUE;
}

PmfFlowReturn write_buffer(PmfTCPClientSink *sink, PmfBuffer *buffer) {
  return pmf::tcp::write_all(PMF_ELEMENT(sink), sink->poll, sink->fd, PMF_BUFFER_DATA(buffer),
                             PMF_BUFFER_SIZE(buffer));
}

// Streaming thread: the stream headers of |caps| before the first buffer after them.
gboolean set_caps(PmfBaseSink *bsink, PmfCaps *caps) noexcept {
  PmfTCPClientSink *sink = PMF_TCP_CLIENT_SINK(bsink);
  // Once headers went out, later caps on this connection write nothing. Caps without headers leave
  // the flag FALSE, so the caps after them are still looked at.
  if (sink->fd < 0 || sink->headers_sent)
    return TRUE;
  const auto headers = pmf::tcp::streamheaders_of(caps);
  for (const auto &header : headers) {
    if (write_buffer(sink, header.get()) != PMF_FLOW_OK)
      return FALSE;
  }
  // With two stream headers both are written above and render then skips IN_CAPS buffers; with
  // none the flag stays FALSE and render writes such buffers like others.
  sink->headers_sent = !headers.empty();
  return TRUE;
}

// Streaming thread.
PmfFlowReturn render(PmfBaseSink *bsink, PmfBuffer *buffer) noexcept {
  PmfTCPClientSink *sink = PMF_TCP_CLIENT_SINK(bsink);
  if (sink->headers_sent && PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_IN_CAPS))
    return PMF_FLOW_OK;
  return write_buffer(sink, buffer);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfTCPClientSink *sink = PMF_TCP_CLIENT_SINK(object);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  switch (prop_id) {
    case PROP_HOST: {
      const gchar *host = g_value_get_string(value);
      g_free(sink->host);
      // A NULL host selects the default, so sink->host is not NULL when start copies it. A change
      // takes effect at the next start, not on an open connection.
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
  PmfTCPClientSink *sink = PMF_TCP_CLIENT_SINK(object);
  pmf::MutexGuard guard(pmf::object_lock(sink));
  switch (prop_id) {
    case PROP_HOST:
      // g_value_set_string copies the string, so the caller's value stays valid after the lock is
      // released and the host is replaced.
      g_value_set_string(value, sink->host);
      break;
    case PROP_PORT:
      g_value_set_int(value, sink->port);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfTCPClientSink *sink = PMF_TCP_CLIENT_SINK(object);
  // Still open only if stop did not run after a successful start.
  if (sink->fd >= 0)
    close(sink->fd);
  pmf_poll_free(sink->poll);
  g_free(sink->host);
  G_OBJECT_CLASS(pmf_tcp_client_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_tcp_client_sink_class_init(PmfTCPClientSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_HOST,
      g_param_spec_string("host", "Host", "The host/IP to send the packets to",
                          pmf::tcp::kDefaultHost, rw));
  g_object_class_install_property(
      gobject_class, PROP_PORT,
      g_param_spec_int("port", "Port", "The port to send the packets to", 0, G_MAXUINT16,
                       pmf::tcp::kDefaultPort, rw));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "TCP client sink", "Sink/Network",
                                       "Send data as a client over the network via TCP",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSinkClass *basesink_class = PMF_BASE_SINK_CLASS(klass);
  basesink_class->start = start;
  basesink_class->stop = stop;
  basesink_class->unlock = unlock;
  basesink_class->unlock_stop = unlock_stop;
  basesink_class->set_caps = set_caps;
  basesink_class->render = render;
}

static void pmf_tcp_client_sink_init(PmfTCPClientSink *sink) {
  sink->host = g_strdup(pmf::tcp::kDefaultHost);
  sink->port = pmf::tcp::kDefaultPort;
  // GObject zero-fills new instances and 0 is a valid descriptor, so without -1 finalizing a sink
  // that never started would close descriptor 0.
  sink->fd = -1;
  sink->poll = pmf_poll_new(TRUE);
}
