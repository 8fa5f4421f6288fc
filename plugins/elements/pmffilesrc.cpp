// "filesrc": reads a file, in push or pull mode.

#include "plugins/elements/pmffilesrc.h"

#include "plugins/elements/file_location.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_file_src_debug);
#define PMF_CAT_DEFAULT pmf_file_src_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// GObject property ids must be above 0, so PROP_0 only takes up that value and PROP_LOCATION
// becomes 1.
enum { PROP_0, PROP_LOCATION };

}  // namespace

// open_file fills filename and fd, examine_file the three fields after them, and read_at, create
// and get_size keep read_position current. The defaults describe a source with no file open, which
// is what finalize meets if the source was never started.
struct _PmfFileSrcPrivate {
  pmf::elements::FileLocation location;

  // Between start and stop (state changes, then the streaming thread):
  pmf::GCharPtr filename;  // the file open
  int fd = -1;
  bool regular = false;       // a regular file: its size is what fstat says
  bool seekable = false;      // random access
  // Must follow every move of the descriptor: read_at skips the seek when this equals the wanted
  // offset, so an outdated value would return bytes from the wrong place.
  guint64 read_position = 0;  // where the descriptor stands
};

namespace {

pmf::elements::FileLocation &location_of(PmfURIHandler *handler) noexcept {
  return PMF_FILE_SRC(handler)->priv->location;
}

constexpr auto uri_handler_init = pmf::elements::file_uri_handler_init<PMF_URI_SRC, location_of>;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfFileSrc, pmf_file_src, PMF_TYPE_BASE_SRC,
                        G_ADD_PRIVATE(PmfFileSrc)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, uri_handler_init))
PMF_DEFINE_CXX_PRIVATE(PmfFileSrc, pmf_file_src, PmfFileSrcPrivate)

namespace {

// Opens the file named by "location"; FALSE after posting the error.
bool open_file(PmfFileSrc *src) {
  PmfFileSrcPrivate *priv = src->priv;
  // The copy is kept after the open because later error messages take the file's name from it.
  priv->filename.reset(priv->location.dup_filename(PMF_ELEMENT_CAST(src)));
  const gchar *filename = priv->filename.get();
  if (!filename || !*filename) {
    PMF_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("No file name specified for reading."), (NULL));
    return false;
  }
  priv->fd = open(filename, O_RDONLY | O_CLOEXEC);
  if (priv->fd < 0) {
    // Saved first, since building and posting the message may change errno.
    const int err = errno;
    if (err == ENOENT) {
      PMF_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("File \"%s\" does not exist.", filename),
                        ("system error: %s", g_strerror(err)));
    } else {
      PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ,
                        ("Could not open file \"%s\" for reading.", filename),
                        ("system error: %s", g_strerror(err)));
    }
    return false;
  }
  return true;
}

// Whether the open descriptor can be read; says what it is. FALSE after posting the error.
bool examine_file(PmfFileSrc *src) {
  PmfFileSrcPrivate *priv = src->priv;
  struct stat st;
  if (fstat(priv->fd, &st) < 0) {
    const int err = errno;
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ,
                      ("Could not get information on \"%s\".", priv->filename.get()),
                      ("system error: %s", g_strerror(err)));
    return false;
  }
  // On POSIX systems a directory can be opened read-only, so it has to be caught here and not by
  // the open.
  if (S_ISDIR(st.st_mode)) {
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("\"%s\" is a directory.", priv->filename.get()),
                      (NULL));
    return false;
  }
  if (S_ISSOCK(st.st_mode)) {
    PMF_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("File \"%s\" is a socket.", priv->filename.get()),
                      (NULL));
    return false;
  }
  priv->regular = S_ISREG(st.st_mode);
  // A block device seeks like a file; a pipe or a terminal does not.
  priv->seekable = priv->regular || (S_ISBLK(st.st_mode) && lseek(priv->fd, 0, SEEK_END) >= 0 &&
                                     lseek(priv->fd, 0, SEEK_SET) == 0);
  // Matches where the descriptor stands: a fresh one is at 0, and a block device that passed the
  // probe was moved to its end and back to 0.
  priv->read_position = 0;
  return true;
}

// Can be called repeatedly: once stop has closed the file, finalize finds -1 and does nothing.
// Without the reset, a second call could close a descriptor that has since been given the same
// number.
void close_file(PmfFileSrcPrivate *priv) {
  if (priv->fd >= 0)
    close(priv->fd);
  priv->fd = -1;
}

gboolean start(PmfBaseSrc *base) noexcept {
  PmfFileSrc *src = PMF_FILE_SRC(base);
  if (!open_file(src))
    return FALSE;
  if (!examine_file(src)) {
    // A start that fails after the open gives the descriptor back itself, leaving fd at -1 as a
    // failed open does.
    close_file(src->priv);
    return FALSE;
  }
  PMF_DEBUG_OBJECT(src, "opened \"%s\"%s", src->priv->filename.get(),
                   src->priv->seekable ? ", random access" : "");
  return TRUE;
}

gboolean stop(PmfBaseSrc *base) noexcept {
  close_file(PMF_FILE_SRC(base)->priv);
  return TRUE;
}

// Whether downstream can pull: from a regular file or a block device. Before the file is
// open this is answered from its kind, so that a pipe is opened only once (opening it again
// would lose what its writer wrote meanwhile).
gboolean check_get_range(PmfBaseSrc *base) noexcept {
  PmfFileSrc *src = PMF_FILE_SRC(base);
  // Once started, the probe's result counts, so a block device that would not seek answers FALSE
  // here although its kind alone answered TRUE before.
  if (PMF_OBJECT_FLAG_IS_SET(src, PMF_BASE_SRC_STARTED))
    return src->priv->seekable;
  pmf::GCharPtr filename(src->priv->location.dup_filename(PMF_ELEMENT_CAST(src)));
  struct stat st;
  return filename && stat(filename.get(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

gboolean is_seekable(PmfBaseSrc *base) noexcept {
  return PMF_FILE_SRC(base)->priv->seekable;
}

gboolean get_size(PmfBaseSrc *base, guint64 *size) noexcept {
  PmfFileSrcPrivate *priv = PMF_FILE_SRC(base)->priv;
  if (!priv->seekable)
    return FALSE;
  if (priv->regular) {
    // Asked again each time: the file may still be growing.
    struct stat st;
    if (fstat(priv->fd, &st) < 0)
      return FALSE;
    *size = static_cast<guint64>(st.st_size);
    return TRUE;
  }
  const off_t end = lseek(priv->fd, 0, SEEK_END);
  if (end < 0)
    return FALSE;
  *size = static_cast<guint64>(end);
  // The seek left the descriptor at the end. With a device of 1048576 bytes and a next read at
  // 4096, read_at sees that the two differ and seeks back; without this line it could read from
  // the end.
  priv->read_position = static_cast<guint64>(end);
  return TRUE;
}

// Reads up to |length| bytes at |offset| into |data|: the byte count, 0 at the end, -1 with
// errno set. A file that cannot seek is only read where it stands.
gssize read_at(PmfFileSrcPrivate *priv, guint64 offset, guint8 *data, guint length) {
  // A sequential read skips the seek. This is also what lets a pipe work: after 100 bytes have
  // been read, only offset 100 is accepted, and any other fails with ESPIPE.
  if (offset != priv->read_position) {
    if (!priv->seekable) {
      errno = ESPIPE;
      return -1;
    }
    if (lseek(priv->fd, static_cast<off_t>(offset), SEEK_SET) < 0)
      return -1;
    priv->read_position = offset;
  }
  for (;;) {
    // One read may return fewer bytes than asked, and that count is passed on as it is. Only a
    // read that a signal interrupted before any data came is repeated.
    const gssize count = read(priv->fd, data, length);
    if (count >= 0 || errno != EINTR)
      return count;
  }
}

PmfFlowReturn create(PmfBaseSrc *base, guint64 offset, guint length, PmfBuffer **buf) noexcept {
  PmfFileSrc *src = PMF_FILE_SRC(base);
  PmfFileSrcPrivate *priv = src->priv;
  // The reference owns the allocation until release, so the error and end-of-file returns free it
  // and leave *buf untouched.
  pmf::MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, pmf_buffer_try_new_and_alloc(length));
  if (!buffer) {
    PMF_ELEMENT_ERROR(src, RESOURCE, READ, (NULL),
                      ("could not allocate a buffer of %u bytes", length));
    return PMF_FLOW_ERROR;
  }
  const gssize count = read_at(priv, offset, PMF_BUFFER_DATA(buffer.get()), length);
  if (count < 0) {
    const int err = errno;
    PMF_ELEMENT_ERROR(
        src, RESOURCE, READ, ("Could not read from file \"%s\".", priv->filename.get()),
        ("reading %u bytes at %" G_GUINT64_FORMAT ": %s", length, offset, g_strerror(err)));
    return PMF_FLOW_ERROR;
  }
  if (count == 0) {
    PMF_DEBUG_OBJECT(src, "end of file at %" G_GUINT64_FORMAT, offset);
    return PMF_FLOW_UNEXPECTED;
  }
  // For a 10000-byte file, a request for 4096 bytes at 8192 reads 1808: the buffer is cut to 1808
  // bytes with offsets 8192 to 10000, and read_position becomes 10000. A next request at 10000
  // reads 0 bytes and reports the end.
  priv->read_position = offset + static_cast<guint64>(count);
  PMF_BUFFER_SIZE(buffer.get()) = static_cast<guint>(count);
  PMF_BUFFER_OFFSET(buffer.get()) = offset;
  PMF_BUFFER_OFFSET_END(buffer.get()) = priv->read_position;
  *buf = buffer.release();
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfFileSrc *src = PMF_FILE_SRC(object);
  switch (prop_id) {
    case PROP_LOCATION:
      src->priv->location.set(PMF_ELEMENT_CAST(src), g_value_get_string(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfFileSrc *src = PMF_FILE_SRC(object);
  switch (prop_id) {
    case PROP_LOCATION:
      // dup_filename returns a copy whose ownership the GValue takes, so nothing is freed here.
      g_value_take_string(value, src->priv->location.dup_filename(PMF_ELEMENT_CAST(src)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfFileSrcPrivate *priv = PMF_FILE_SRC(object)->priv;
  // The file must be closed while the private data still exists, since fd lives there. The
  // parent's finalize comes last because the instance must not be used after it.
  close_file(priv);
  pmf_file_src_private_delete(PMF_FILE_SRC(object));
  G_OBJECT_CLASS(pmf_file_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_file_src_class_init(PmfFileSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "File location", "Name of the file to read", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "File Source", "Source/File", "Reads a file",
                                       "Plumora developers");

  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->start = start;
  base_class->stop = stop;
  base_class->is_seekable = is_seekable;
  base_class->get_size = get_size;
  base_class->check_get_range = check_get_range;
  base_class->create = create;
}

static void pmf_file_src_init(PmfFileSrc *src) {
  // Has to happen at instance creation: the property, URI handler and base class functions use
  // priv without a null check.
  src->priv = pmf_file_src_private_new(src);
}
