// "fdsrc": reads from an open file descriptor.

#include "plugins/elements/pmffdsrc.h"

#include "plugins/elements/fd_stream.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_fd_src_debug);
// Reads blocks from a descriptor that is already open and pushes them on as buffers stamped with
// byte offsets. The base class calls start, which takes the descriptor and learns its size and
// whether it can seek, then do_seek and create while streaming. The offset member ties these two
// together: create advances it by what was read, and do_seek compares against it and resets it.
// Waiting goes through the stream member, whose flushing state unlock and unlock_stop switch to
// end a blocked create.
#define PMF_CAT_DEFAULT pmf_fd_src_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_FD };

}  // namespace

struct _PmfFdSrcPrivate {
  pmf::elements::FdStream stream{0};  // standard input by default
  // Between start and stop (state changes, then the streaming thread):
  bool seekable = false;
  // Taken once in start; -1 means unknown, which get_size reports by returning FALSE.
  gint64 size = -1;    // of a regular file
  // Must change together with the descriptor's own position, since do_seek skips lseek when the
  // target equals it.
  guint64 offset = 0;  // of the next byte read
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfFdSrc, pmf_fd_src, PMF_TYPE_PUSH_SRC)
PMF_DEFINE_CXX_PRIVATE(PmfFdSrc, pmf_fd_src, PmfFdSrcPrivate)

namespace {

gboolean start(PmfBaseSrc *base) noexcept {
  PmfFdSrc *src = PMF_FD_SRC(base);
  PmfFdSrcPrivate *priv = src->priv;
  struct stat st;
  // The result is 0 or an errno value; st is filled in on success and tells the kind of file
  // below.
  if (const int err = priv->stream.start(PMF_ELEMENT_CAST(src), false, &st); err != 0) {
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("The file descriptor cannot be read."),
                      ("system error: %s", g_strerror(err)));
    return FALSE;
  }
  const int fd = priv->stream.fd();
  // Only for a regular file is st_size the length of the data. An empty file gives 0, which is
  // still a known size, unlike the -1 of a pipe or terminal.
  priv->size = S_ISREG(st.st_mode) ? static_cast<gint64>(st.st_size) : -1;
  // Both conditions are needed: other kinds of descriptor, such as some devices, may accept lseek
  // without having byte positions that can be sought freely.
  priv->seekable = S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_CUR) >= 0;
  priv->offset = 0;
  PMF_DEBUG_OBJECT(src, "reading descriptor %d%s", fd, priv->seekable ? ", seekable" : "");
  return TRUE;
}

gboolean stop(PmfBaseSrc *base) noexcept {
  PMF_FD_SRC(base)->priv->stream.stop();
  return TRUE;
}

// Ends a wait for data in create; unlock_stop has to follow before create can wait normally again.
gboolean unlock(PmfBaseSrc *base) noexcept {
  PMF_FD_SRC(base)->priv->stream.set_flushing(true);
  return TRUE;
}

gboolean unlock_stop(PmfBaseSrc *base) noexcept {
  PMF_FD_SRC(base)->priv->stream.set_flushing(false);
  return TRUE;
}

gboolean is_seekable(PmfBaseSrc *base) noexcept {
  return PMF_FD_SRC(base)->priv->seekable;
}

gboolean get_size(PmfBaseSrc *base, guint64 *size) noexcept {
  PmfFdSrcPrivate *priv = PMF_FD_SRC(base)->priv;
  if (priv->size < 0)
    return FALSE;
  *size = static_cast<guint64>(priv->size);
  return TRUE;
}

// Moves the next read to the byte position in last_stop. On failure the offset is left as it was.
gboolean do_seek(PmfBaseSrc *base, PmfSegment *segment) noexcept {
  PmfFdSrc *src = PMF_FD_SRC(base);
  PmfFdSrcPrivate *priv = src->priv;
  const gint64 position = segment->last_stop;
  // Being there already counts as success even without seeking. A pipe therefore accepts a seek to
  // 0 before its first read, but refuses one to 100, which would need lseek.
  if (position < 0 || static_cast<guint64>(position) == priv->offset)
    return TRUE;
  if (!priv->seekable || lseek(priv->stream.fd(), static_cast<off_t>(position), SEEK_SET) < 0) {
    PMF_DEBUG_OBJECT(src, "cannot seek to %" G_GINT64_FORMAT, position);
    return FALSE;
  }
  priv->offset = static_cast<guint64>(position);
  return TRUE;
}

// Makes one buffer from a single successful read, so it holds from 1 to blocksize bytes and does
// not wait to be filled up.
PmfFlowReturn create(PmfPushSrc *push, PmfBuffer **buf) noexcept {
  PmfFdSrc *src = PMF_FD_SRC(push);
  PmfFdSrcPrivate *priv = src->priv;
  const guint blocksize = pmf_base_src_get_blocksize(PMF_BASE_SRC_CAST(src));
  // The reference owns the buffer until release below, so each early return frees it. The
  // allocation may fail and give null, which is reported as an element error.
  pmf::MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, pmf_buffer_try_new_and_alloc(blocksize));
  if (!buffer) {
    PMF_ELEMENT_ERROR(src, RESOURCE, READ, (NULL),
                      ("could not allocate a buffer of %u bytes", blocksize));
    return PMF_FLOW_ERROR;
  }
  const int fd = priv->stream.fd();
  gssize count;
  for (;;) {
    if (const int err = priv->stream.wait(); err != 0) {
      // EBUSY stands for flushing, so create leaves quietly without posting an error.
      if (err == EBUSY)
        return PMF_FLOW_WRONG_STATE;
      PMF_ELEMENT_ERROR(src, RESOURCE, READ, (NULL),
                        ("waiting for descriptor %d: %s", fd, g_strerror(err)));
      return PMF_FLOW_ERROR;
    }
    count = read(fd, PMF_BUFFER_DATA(buffer.get()), blocksize);
    // Only an interruption or a lack of data sends the loop back to waiting; a count of 0 or more,
    // or another error, ends it.
    if (count >= 0 || (errno != EINTR && errno != EAGAIN))
      break;
  }
  if (count < 0) {
    // Saved first, because the calls that build the error message may change errno.
    const int err = errno;
    PMF_ELEMENT_ERROR(src, RESOURCE, READ, ("Could not read from file descriptor %d.", fd),
                      ("system error: %s", g_strerror(err)));
    return PMF_FLOW_ERROR;
  }
  // A read of 0 bytes after a successful wait is the end of the data; this result ends the stream
  // without an error.
  if (count == 0) {
    PMF_DEBUG_OBJECT(src, "end of the data at %" G_GUINT64_FORMAT, priv->offset);
    return PMF_FLOW_UNEXPECTED;
  }
  PmfBuffer *out = buffer.release();
  // The buffer was allocated at full blocksize and is cut down to what arrived. With an offset of
  // 8192 and 100 bytes read, the size becomes 100, the buffer spans 8192 to 8292, and 8292 is the
  // next offset.
  PMF_BUFFER_SIZE(out) = static_cast<guint>(count);
  PMF_BUFFER_OFFSET(out) = priv->offset;
  priv->offset += static_cast<guint64>(count);
  PMF_BUFFER_OFFSET_END(out) = priv->offset;
  *buf = out;
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id == PROP_FD)
    PMF_FD_SRC(object)->priv->stream.set_property(PMF_ELEMENT_CAST(object), value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id == PROP_FD)
    PMF_FD_SRC(object)->priv->stream.get_property(PMF_ELEMENT_CAST(object), value);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void finalize(GObject *object) noexcept {
  pmf_fd_src_private_delete(PMF_FD_SRC(object));
  G_OBJECT_CLASS(pmf_fd_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_fd_src_class_init(PmfFdSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  // The default of 0 has to match the initial value of stream in the private struct, since that is
  // what a new element really uses.
  pmf::elements::FdStream::install_property(gobject_class, PROP_FD, 0,
                                            "The file descriptor to read from (taken at start)");

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Filedescriptor Source", "Source/File",
                                       "Reads from a file descriptor", "Plumora developers");

  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->start = start;
  base_class->stop = stop;
  base_class->unlock = unlock;
  base_class->unlock_stop = unlock_stop;
  base_class->is_seekable = is_seekable;
  base_class->get_size = get_size;
  base_class->do_seek = do_seek;
  PMF_PUSH_SRC_CLASS(klass)->create = create;
}

static void pmf_fd_src_init(PmfFdSrc *src) {
  // The initial values in PmfFdSrcPrivate, such as a size of -1, come from constructing it here;
  // GObject by itself only provides zeroed memory.
  src->priv = pmf_fd_src_private_new(src);
}
