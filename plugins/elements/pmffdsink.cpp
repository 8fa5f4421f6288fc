// "fdsink": writes a stream to an open file descriptor.

#include "plugins/elements/pmffdsink.h"

#include "plugins/elements/fd_stream.h"
#include "plugins/elements/write_position.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_fd_sink_debug);
// Writes each incoming buffer to a descriptor that is already open, waiting for room before every
// write. The base class drives it: start takes the descriptor and finds out whether it can seek,
// render loops until a buffer is written out, and event moves the write position when a new byte
// segment arrives. The stream member holds the flushing state that unlock and unlock_stop switch,
// which is how a waiting render is made to give up. The position member is set by start and event,
// advanced by render and read by query.
#define PMF_CAT_DEFAULT pmf_fd_sink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// GObject reserves property id 0, so real ids start at 1.
enum { PROP_0, PROP_FD };

}  // namespace

struct _PmfFdSinkPrivate {
  pmf::elements::FdStream stream{1};  // standard output by default
  pmf::elements::WritePosition position;
  // Found out once in start; while it is false, event lets new segments pass without seeking.
  bool seekable = false;  // between start and stop
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfFdSink, pmf_fd_sink, PMF_TYPE_BASE_SINK)
PMF_DEFINE_CXX_PRIVATE(PmfFdSink, pmf_fd_sink, PmfFdSinkPrivate)

namespace {

gboolean start(PmfBaseSink *base) noexcept {
  PmfFdSink *sink = PMF_FD_SINK(base);
  PmfFdSinkPrivate *priv = sink->priv;
  struct stat st;
  if (const int err = priv->stream.start(PMF_ELEMENT_CAST(sink), true, &st); err != 0) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("The file descriptor cannot be written to."),
                      ("system error: %s", g_strerror(err)));
    return FALSE;
  }
  // Asking for the current offset moves nothing and fails on pipes and sockets, so it doubles as
  // the test for seeking. A descriptor already at byte 500 starts the position at 500; a pipe
  // starts counting at 0.
  const off_t position = lseek(priv->stream.fd(), 0, SEEK_CUR);
  priv->seekable = position >= 0;
  priv->position.set(PMF_ELEMENT_CAST(sink), priv->seekable ? static_cast<guint64>(position) : 0);
  PMF_DEBUG_OBJECT(sink, "writing to descriptor %d", priv->stream.fd());
  return TRUE;
}

gboolean stop(PmfBaseSink *base) noexcept {
  PMF_FD_SINK(base)->priv->stream.stop();
  return TRUE;
}

// Ends a wait for room in render. The flushing state has to be cleared by unlock_stop before
// render can wait normally again.
gboolean unlock(PmfBaseSink *base) noexcept {
  PMF_FD_SINK(base)->priv->stream.set_flushing(true);
  return TRUE;
}

gboolean unlock_stop(PmfBaseSink *base) noexcept {
  PMF_FD_SINK(base)->priv->stream.set_flushing(false);
  return TRUE;
}

// Returns OK only once the whole buffer is written; an empty buffer skips the loop and succeeds
// without touching the descriptor.
PmfFlowReturn render(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  PmfFdSink *sink = PMF_FD_SINK(base);
  PmfFdSinkPrivate *priv = sink->priv;
  const int fd = priv->stream.fd();
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  guint left = PMF_BUFFER_SIZE(buffer);
  while (left > 0) {
    if (const int err = priv->stream.wait(); err != 0) {
      // EBUSY stands for flushing, not for a failure, so no error is posted. Bytes of this buffer
      // written before the flush stay written and counted.
      if (err == EBUSY)
        return PMF_FLOW_WRONG_STATE;
      PMF_ELEMENT_ERROR(sink, RESOURCE, WRITE, (NULL),
                        ("waiting for descriptor %d: %s", fd, g_strerror(err)));
      return PMF_FLOW_ERROR;
    }
    const gssize written = write(fd, data, left);
    if (written < 0) {
      const int err = errno;
      // An interrupted call or a descriptor that has no room after all wrote nothing, so the loop
      // goes back to waiting with data and left unchanged.
      if (err == EINTR || err == EAGAIN)
        continue;
      PMF_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Error while writing to file descriptor %d.", fd),
                        ("system error: %s", g_strerror(err)));
      return PMF_FLOW_ERROR;
    }
    // A write may take only part of the data. If 1000 of 4096 bytes are taken, data moves on by
    // 1000, left becomes 3096 and the position grows by 1000, so queries are right between partial
    // writes too.
    data += written;
    left -= static_cast<guint>(written);
    priv->position.advance(PMF_ELEMENT_CAST(sink), static_cast<guint64>(written));
  }
  return PMF_FLOW_OK;
}

gboolean event(PmfBaseSink *base, PmfEvent *event) noexcept {
  PmfFdSink *sink = PMF_FD_SINK(base);
  PmfFdSinkPrivate *priv = sink->priv;
  // Other events need no work here, and without seeking the bytes simply follow one another.
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_NEWSEGMENT || !priv->seekable)
    return TRUE;
  PmfFormat format;
  gint64 start;
  pmf_event_parse_new_segment(event, nullptr, nullptr, &format, &start, nullptr, nullptr);
  // A start in another format, such as time, says nothing about a byte offset, so the position
  // stays where it is.
  if (format != PMF_FORMAT_BYTES || start < 0)
    return TRUE;
  if (lseek(priv->stream.fd(), static_cast<off_t>(start), SEEK_SET) < 0) {
    const int err = errno;
    PMF_ELEMENT_ERROR(sink, RESOURCE, SEEK,
                      ("Error while seeking in file descriptor %d.", priv->stream.fd()),
                      ("to %" G_GINT64_FORMAT ": %s", start, g_strerror(err)));
    return FALSE;
  }
  // Set only after lseek succeeded, so a failed seek leaves the old position in place.
  priv->position.set(PMF_ELEMENT_CAST(sink), static_cast<guint64>(start));
  return TRUE;
}

// Queries that the position member does not answer go on to the base class.
gboolean query(PmfBaseSink *base, PmfQuery *query) noexcept {
  return PMF_FD_SINK(base)->priv->position.answer(PMF_ELEMENT_CAST(base), query) ||
         PMF_BASE_SINK_CLASS(pmf_fd_sink_parent_class)->query(base, query);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id == PROP_FD)
    PMF_FD_SINK(object)->priv->stream.set_property(PMF_ELEMENT_CAST(object), value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id == PROP_FD)
    PMF_FD_SINK(object)->priv->stream.get_property(PMF_ELEMENT_CAST(object), value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void finalize(GObject *object) noexcept {
  // The private part must go before the parent's finalize, which ends the life of the instance.
  pmf_fd_sink_private_delete(PMF_FD_SINK(object));
  G_OBJECT_CLASS(pmf_fd_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_fd_sink_class_init(PmfFdSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  pmf::elements::FdStream::install_property(gobject_class, PROP_FD, 1,
                                            "The file descriptor to write to (taken at start)");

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
  sink->priv = pmf_fd_sink_private_new(sink);
  // Without clock sync, buffers are written as soon as they arrive instead of at their timestamps.
  pmf_base_sink_set_sync(PMF_BASE_SINK_CAST(sink), FALSE);
}
