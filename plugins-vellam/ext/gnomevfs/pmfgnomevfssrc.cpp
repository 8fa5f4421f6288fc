// PmfGnomeVFSSrc: a URI read through GIO.

#include "plugins-vellam/ext/gnomevfs/pmfgnomevfssrc.h"

#include "plugins-vellam/ext/gnomevfs/vfslocation.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <utility>

// Reads a GIO input stream, opened from a URI or supplied by the application, and hands it out as
// buffers. The properties and the URI handler interface set a location under the object lock;
// start() copies it and fixes the stream until stop(). In between, create() serves reads at given
// offsets and remembers where the last one ended, so consecutive reads need no seek and streams
// that cannot seek still work from start to end. Seeking and size depend on what the stream
// supports.
#define PMF_CAT_DEFAULT gnomevfs_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_HANDLE, PROP_LOCATION };

// Lives on the C++ heap from the instance init to finalize; the default values below take effect
// through new, not through GObject's allocation.
struct Private {
  pmf::gnomevfs::LockedLocation location;  // guarded by the object lock
  // Streaming state, from start to stop.
  GInputStream *stream = nullptr;  // one reference
  bool own_stream = false;         // opened here (closed at stop), not the application's
  guint64 position = 0;            // where the next read starts
};

Private &priv(gpointer self) {
  return *static_cast<Private *>(PMF_GNOME_VFS_SRC(self)->priv);
}

pmf::gnomevfs::LockedLocation &location_of(PmfURIHandler *handler) {
  return priv(handler).location;
}

// The same shared handler as the sink uses, bound here to the source direction and to this
// element's location.
constexpr auto uri_handler_init = pmf::gnomevfs::uri_handler_init<PMF_URI_SRC, location_of>;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfGnomeVFSSrc, pmf_gnome_vfs_src, PMF_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, uri_handler_init))

namespace {

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_HANDLE:
      pmf::gnomevfs::set_handle(PMF_ELEMENT(object), priv(object).location,
                                g_value_get_boxed(value));
      break;
    case PROP_LOCATION:
      pmf::gnomevfs::set_location(PMF_ELEMENT(object), priv(object).location,
                                  g_value_get_string(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Keeps the lock until the value has been filled, since handle and URI are read directly from the
// shared location and not from a copy.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  pmf::MutexGuard guard(pmf::object_lock(object));
  const pmf::gnomevfs::VfsLocation &location = priv(object).location.get(object);
  switch (prop_id) {
    case PROP_HANDLE:
      g_value_set_boxed(value, location.handle);
      break;
    case PROP_LOCATION:
      g_value_set_string(value, location.uri);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

gboolean start(PmfBaseSrc *base) noexcept {
  Private &p = priv(base);
  // From here on only the copies are used, so properties set later apply to the next start. If
  // both are present, the handle is used and the URI ignored.
  auto [handle, uri] = pmf::gnomevfs::copy_location(PMF_ELEMENT(base), p.location);
  if (handle) {
    // The property's boxed type does not tell input from output streams, so an output stream is
    // turned away here.
    if (!G_IS_INPUT_STREAM(handle.get())) {
      PMF_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, (nullptr),
                        ("the handle is not a stream to read"));
      return FALSE;
    }
    p.stream = G_INPUT_STREAM(handle.release());
    p.own_stream = false;
    // Offsets are counted from 0 at start, so a first read at offset 0 does not seek, which lets a
    // handle that cannot seek be used.
    p.position = 0;
    return TRUE;
  }
  if (!uri) {
    PMF_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND, ("No filename given"), (nullptr));
    return FALSE;
  }
  pmf::ObjectRef<GFile> file(pmf::kAdopt, g_file_new_for_uri(uri.get()));
  GError *error = nullptr;
  GFileInputStream *stream = g_file_read(file.get(), nullptr, &error);
  if (!stream) {
    // A missing file is reported with a code of its own, so that an application can tell it from,
    // say, a permission problem.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND))
      PMF_ELEMENT_ERROR(
          base, RESOURCE, NOT_FOUND,
          ("Could not open vfs file \"%s\" for reading: %s.", uri.get(), error->message),
          (nullptr));
    else
      PMF_ELEMENT_ERROR(
          base, RESOURCE, OPEN_READ,
          ("Could not open vfs file \"%s\" for reading: %s.", uri.get(), error->message),
          (nullptr));
    g_error_free(error);
    return FALSE;
  }
  p.stream = G_INPUT_STREAM(stream);
  p.own_stream = true;
  p.position = 0;
  return TRUE;
}

// Can be called without a stream, in which case it does nothing. The result of the close is
// ignored, as no data can be lost by closing a stream that was only read; a stream from the
// application stays open and just loses this reference.
gboolean stop(PmfBaseSrc *base) noexcept {
  Private &p = priv(base);
  if (GInputStream *stream = std::exchange(p.stream, nullptr)) {
    if (p.own_stream)
      g_input_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
  return TRUE;
}

// The order matters: the stream must exist before its type is tested, and it must implement
// GSeekable before it can be asked. The last call is still needed because a type may implement the
// interface while a given stream cannot seek.
bool can_seek(const Private &p) {
  return p.stream && G_IS_SEEKABLE(p.stream) && g_seekable_can_seek(G_SEEKABLE(p.stream));
}

gboolean is_seekable(PmfBaseSrc *base) noexcept {
  return can_seek(priv(base));
}

gboolean get_size(PmfBaseSrc *base, guint64 *size) noexcept {
  Private &p = priv(base);
  // Only file streams can be queried for a size; for others, such as a memory stream given as
  // handle, FALSE leaves the size unknown.
  if (!p.stream || !G_IS_FILE_INPUT_STREAM(p.stream))
    return FALSE;
  pmf::ObjectRef<GFileInfo> info(
      pmf::kAdopt,
      g_file_input_stream_query_info(G_FILE_INPUT_STREAM(p.stream), G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                     nullptr, nullptr));
  // The query may fail, or succeed without a size if the backend does not know it. Testing for the
  // attribute keeps an unknown size from being reported as a real one.
  if (!info || !g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE))
    return FALSE;
  *size = guint64(g_file_info_get_size(info.get()));
  return TRUE;
}

// Delivers up to |size| bytes from |offset|. With size 4096 and 9192 bytes in the file, reads at 0
// and 4096 are full, the one at 8192 returns 1000 bytes and moves the position to 9192, and the
// next finds the end of the stream.
PmfFlowReturn create(PmfBaseSrc *base, guint64 offset, guint size, PmfBuffer **out) noexcept {
  Private &p = priv(base);
  GError *error = nullptr;
  if (offset != p.position) {
    // If the stream cannot seek, the second call is skipped and |error| stays null, which is why
    // the message has a fallback text and g_clear_error is used.
    if (!can_seek(p) ||
        !g_seekable_seek(G_SEEKABLE(p.stream), goffset(offset), G_SEEK_SET, nullptr, &error)) {
      PMF_ELEMENT_ERROR(base, RESOURCE, SEEK, (nullptr),
                        ("cannot seek to %" G_GUINT64_FORMAT ": %s", offset,
                         error ? error->message : "the stream cannot seek"));
      g_clear_error(&error);
      return PMF_FLOW_ERROR;
    }
    // Set only once the seek has succeeded, so that a failed one does not make the position claim
    // a place the stream never reached.
    p.position = offset;
  }
  // The try variant returns null when memory runs out, and the smart pointer frees the buffer on
  // the error and end-of-stream paths below.
  pmf::MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, pmf_buffer_try_new_and_alloc(size));
  if (!buffer) {
    PMF_ELEMENT_ERROR(base, RESOURCE, READ, (nullptr),
                      ("could not allocate a buffer of %u bytes", size));
    return PMF_FLOW_ERROR;
  }
  gsize got = 0;
  // Goes on reading until |size| bytes have come or the stream ends, so a smaller count means the
  // end and not just a slow source.
  if (!g_input_stream_read_all(p.stream, PMF_BUFFER_DATA(buffer.get()), size, &got, nullptr,
                               &error)) {
    PMF_ELEMENT_ERROR(base, RESOURCE, READ, (nullptr), ("%s", error->message));
    g_error_free(error);
    return PMF_FLOW_ERROR;
  }
  // PMF_FLOW_UNEXPECTED is how the end of the stream is signalled; no element error is posted for
  // it.
  if (got == 0) {
    PMF_DEBUG_OBJECT(base, "end of stream at %" G_GUINT64_FORMAT, offset);
    return PMF_FLOW_UNEXPECTED;
  }
  // The buffer was allocated for |size| bytes, so after a short read its size is cut to what was
  // really read. The end offset is exclusive and equals the offset of the next consecutive read.
  PMF_BUFFER_SIZE(buffer.get()) = guint(got);
  PMF_BUFFER_OFFSET(buffer.get()) = offset;
  PMF_BUFFER_OFFSET_END(buffer.get()) = offset + got;
  p.position = offset + got;
  *out = buffer.release();
  return PMF_FLOW_OK;
}

// Frees only what belongs to the location and to Private itself; the stream is released by stop().
void finalize(GObject *object) noexcept {
  Private *p = &priv(object);
  pmf::gnomevfs::clear(p->location);
  delete p;
  G_OBJECT_CLASS(pmf_gnome_vfs_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_gnome_vfs_src_class_init(PmfGnomeVFSSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_HANDLE,
      g_param_spec_boxed("handle", "GnomeVFSHandle", "Handle for GnomeVFS",
                         PMF_TYPE_GNOME_VFS_HANDLE,
                         GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "File Location", "URI or path of the file to read", nullptr,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "GnomeVFS Source", "Source/File",
                                       "Read from any GnomeVFS-supported file",
                                       "Plumora developers <plumora-devel@lists.plumora.org>");
  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->start = start;
  base_class->stop = stop;
  // These two hooks answer from the open stream, so before start() and after stop() the element
  // counts as not seekable and of unknown size.
  base_class->is_seekable = is_seekable;
  base_class->get_size = get_size;
  base_class->create = create;
}

// Every other function reaches the state through this pointer without a null check, so it has to
// be set as soon as the instance is made.
static void pmf_gnome_vfs_src_init(PmfGnomeVFSSrc *self) {
  self->priv = new Private;
}
