// "fdsink": writes a stream to an open file descriptor.

#include "plugins/elements/pmffdsink.h"

#include "plugins/elements/byte_position.h"
#include "plugins/elements/fd_poll.h"

#include <pmf/cxx/lock.h>

#include <cerrno>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

PMF_DEBUG_CATEGORY_STATIC(fd_sink_debug);
#define PMF_CAT_DEFAULT fd_sink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_FD };

}  // namespace

struct _PmfFdSinkPrivate {
  // Object lock:
  int new_fd = 1;        // "fd"
  guint64 position = 0;  // where the next byte goes

  pmf::elements::FdPoll poll;
  // Between start and stop (state changes, then the streaming thread):
  int fd = -1;
  bool seekable = false;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfFdSink, pmf_fd_sink, PMF_TYPE_BASE_SINK)

namespace {

void set_position(PmfFdSink *sink, guint64 position) {
  pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
  sink->priv->position = position;
}

gboolean start(PmfBaseSink *base) noexcept {
  PmfFdSink *sink = PMF_FD_SINK(base);
  PmfFdSinkPrivate *priv = sink->priv;
  {
    pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
    priv->fd = priv->new_fd;
  }
  if (!priv->poll.valid()) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, (NULL), ("could not make the poll set"));
    return FALSE;
  }
  struct stat st;
  if (fstat(priv->fd, &st) < 0) {
    const int err = errno;
    PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE,
                      ("File descriptor %d cannot be written to.", priv->fd),
                      ("system error: %s", g_strerror(err)));
    return FALSE;
  }
  const off_t position = lseek(priv->fd, 0, SEEK_CUR);
  priv->seekable = position >= 0;
  set_position(sink, priv->seekable ? static_cast<guint64>(position) : 0);
  priv->poll.watch(priv->fd, true);
  PMF_DEBUG_OBJECT(sink, "writing to descriptor %d", priv->fd);
  return TRUE;
}

gboolean stop(PmfBaseSink *base) noexcept {
  PmfFdSinkPrivate *priv = PMF_FD_SINK(base)->priv;
  priv->poll.forget();
  priv->fd = -1;
  return TRUE;
}

gboolean unlock(PmfBaseSink *base) noexcept {
  PMF_FD_SINK(base)->priv->poll.set_flushing(true);
  return TRUE;
}

gboolean unlock_stop(PmfBaseSink *base) noexcept {
  PMF_FD_SINK(base)->priv->poll.set_flushing(false);
  return TRUE;
}

PmfFlowReturn render(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  PmfFdSink *sink = PMF_FD_SINK(base);
  PmfFdSinkPrivate *priv = sink->priv;
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  guint left = PMF_BUFFER_SIZE(buffer);
  while (left > 0) {
    if (const int err = priv->poll.wait(); err != 0) {
      if (err == EBUSY)
        return PMF_FLOW_WRONG_STATE;
      PMF_ELEMENT_ERROR(sink, RESOURCE, WRITE, (NULL),
                        ("waiting for descriptor %d: %s", priv->fd, g_strerror(err)));
      return PMF_FLOW_ERROR;
    }
    const gssize written = write(priv->fd, data, left);
    if (written < 0) {
      const int err = errno;
      if (err == EINTR || err == EAGAIN)
        continue;
      PMF_ELEMENT_ERROR(sink, RESOURCE, WRITE,
                        ("Error while writing to file descriptor %d.", priv->fd),
                        ("system error: %s", g_strerror(err)));
      return PMF_FLOW_ERROR;
    }
    data += written;
    left -= static_cast<guint>(written);
    pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
    priv->position += static_cast<guint64>(written);
  }
  return PMF_FLOW_OK;
}

gboolean event(PmfBaseSink *base, PmfEvent *event) noexcept {
  PmfFdSink *sink = PMF_FD_SINK(base);
  PmfFdSinkPrivate *priv = sink->priv;
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_NEWSEGMENT || !priv->seekable)
    return TRUE;
  PmfFormat format;
  gint64 start;
  pmf_event_parse_new_segment(event, nullptr, nullptr, &format, &start, nullptr, nullptr);
  if (format != PMF_FORMAT_BYTES || start < 0)
    return TRUE;
  if (lseek(priv->fd, static_cast<off_t>(start), SEEK_SET) < 0) {
    const int err = errno;
    PMF_ELEMENT_ERROR(sink, RESOURCE, SEEK, ("Error while seeking in file descriptor %d.", priv->fd),
                      ("to %" G_GINT64_FORMAT ": %s", start, g_strerror(err)));
    return FALSE;
  }
  set_position(sink, static_cast<guint64>(start));
  return TRUE;
}

gboolean query(PmfBaseSink *base, PmfQuery *query) noexcept {
  PmfFdSink *sink = PMF_FD_SINK(base);
  guint64 position;
  {
    pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
    position = sink->priv->position;
  }
  return pmf::elements::answer_byte_query(query, position) ||
         PMF_BASE_SINK_CLASS(pmf_fd_sink_parent_class)->query(base, query);
}

void set_property(GObject *object, guint prop_id, const GValue *value,
                  GParamSpec *pspec) noexcept {
  PmfFdSink *sink = PMF_FD_SINK(object);
  switch (prop_id) {
    case PROP_FD: {
      pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
      sink->priv->new_fd = g_value_get_int(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfFdSink *sink = PMF_FD_SINK(object);
  switch (prop_id) {
    case PROP_FD: {
      pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
      g_value_set_int(value, sink->priv->new_fd);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PMF_FD_SINK(object)->priv->~_PmfFdSinkPrivate();
  G_OBJECT_CLASS(pmf_fd_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_fd_sink_class_init(PmfFdSinkClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(fd_sink_debug, "fdsink", 0, "file descriptor sink element");

  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_FD,
      g_param_spec_int("fd", "fd", "The file descriptor to write to (taken at start)", 0,
                       G_MAXINT, 1,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Filedescriptor Sink", "Sink/File",
                                       "Writes a stream to a file descriptor",
                                       "Plumora developers");

  PmfBaseSinkClass *base_class = PMF_BASE_SINK_CLASS(klass);
  base_class->start = start;
  base_class->stop = stop;
  base_class->unlock = unlock;
  base_class->unlock_stop = unlock_stop;
  base_class->render = render;
  base_class->event = event;
  base_class->query = query;
}

static void pmf_fd_sink_init(PmfFdSink *sink) {
  sink->priv = new (pmf_fd_sink_get_instance_private(sink)) PmfFdSinkPrivate();
  pmf_base_sink_set_sync(PMF_BASE_SINK_CAST(sink), FALSE);
}
