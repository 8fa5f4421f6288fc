// PmfGnomeVFSSink: a URI written through GIO.

#include "plugins-vellam/ext/gnomevfs/pmfgnomevfssink.h"

#include "plugins-vellam/ext/gnomevfs/vfslocation.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <utility>

// Writes incoming buffers to a GIO output stream, which is either opened from a URI or supplied by
// the application. The properties and the URI handler interface both set one location, guarded by
// the object lock. start() copies that location and turns it into a stream, render() writes each
// buffer to it, and stop() gives it up. The streaming state is therefore separate from the
// properties, and changing a property does not redirect a stream that is already open.
#define PMF_CAT_DEFAULT gnomevfs_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_HANDLE, PROP_LOCATION };

// Made with new in the instance init and deleted in finalize, so its C++ members are properly
// constructed and destroyed, which GObject would not do for fields of the instance struct.
struct Private {
  pmf::gnomevfs::LockedLocation location;  // guarded by the object lock
  // Streaming state, from start to stop.
  GOutputStream *stream = nullptr;  // one reference
  bool own_stream = false;          // opened here (closed at stop), not the application's
  pmf::GCharPtr uri;                // the URI written, for messages
};

Private &priv(gpointer self) {
  return *static_cast<Private *>(PMF_GNOME_VFS_SINK(self)->priv);
}

pmf::gnomevfs::LockedLocation &location_of(PmfURIHandler *handler) {
  return priv(handler).location;
}

// Binds the shared handler code to this element at compile time: the direction and the accessor
// are template arguments, so the interface needs no data of its own.
constexpr auto uri_handler_init = pmf::gnomevfs::uri_handler_init<PMF_URI_SINK, location_of>;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfGnomeVFSSink, pmf_gnome_vfs_sink, PMF_TYPE_BASE_SINK,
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

// The lock is held until the return, so the location cannot change while the GValue copies it. For
// the handle that copy is the same stream pointer; the string is duplicated.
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

gboolean start(PmfBaseSink *base) noexcept {
  Private &p = priv(base);
  // Works on a private copy, so the lock is not needed during the slow open below. A handle takes
  // precedence over a URI.
  auto [handle, uri] = pmf::gnomevfs::copy_location(PMF_ELEMENT(base), p.location);
  p.uri = std::move(uri);
  if (handle) {
    // The boxed handle type accepts any pointer, input streams included, so the direction can only
    // be checked here.
    if (!G_IS_OUTPUT_STREAM(handle.get())) {
      PMF_ELEMENT_ERROR(base, RESOURCE, OPEN_WRITE, (nullptr),
                        ("the handle is not a stream to write"));
      return FALSE;
    }
    // Moves the copied reference into the streaming state, where stop() drops it. On the failure
    // path above, the smart pointer drops it instead.
    p.stream = G_OUTPUT_STREAM(handle.release());
    p.own_stream = false;
    // The error messages in render() print this string, so it must not stay null.
    p.uri.reset(g_strdup("(handle)"));
    return TRUE;
  }
  if (!p.uri) {
    PMF_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND, ("No filename given"), (nullptr));
    return FALSE;
  }
  // Adopts the reference the call returns without adding another. A malformed or unsupported URI
  // does not fail here but in the g_file_replace below.
  pmf::ObjectRef<GFile> file(pmf::kAdopt, g_file_new_for_uri(p.uri.get()));
  GError *error = nullptr;
  // No etag is checked and no backup is kept. GIO may put the new content in place only when the
  // stream is closed, so the close in stop() is part of the writing.
  GFileOutputStream *stream =
      g_file_replace(file.get(), nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, &error);
  if (!stream) {
    PMF_ELEMENT_ERROR(
        base, RESOURCE, OPEN_WRITE,
        ("Could not open vfs file \"%s\" for writing: %s.", p.uri.get(), error->message),
        (nullptr));
    g_error_free(error);
    return FALSE;
  }
  p.stream = G_OUTPUT_STREAM(stream);
  p.own_stream = true;
  return TRUE;
}

gboolean stop(PmfBaseSink *base) noexcept {
  Private &p = priv(base);
  // Emptying the field first makes a repeated stop, or one after a failed start, return early with
  // success.
  GOutputStream *stream = std::exchange(p.stream, nullptr);
  if (!stream)
    return TRUE;
  GError *error = nullptr;
  gboolean ok = TRUE;
  // Data can still fail to be stored at close, so an error here fails the stop. The application's
  // own stream is not closed; only the reference is dropped.
  if (p.own_stream && !g_output_stream_close(stream, nullptr, &error)) {
    PMF_ELEMENT_ERROR(base, RESOURCE, CLOSE, ("Could not close vfs file \"%s\".", p.uri.get()),
                      ("%s", error->message));
    g_error_free(error);
    ok = FALSE;
  }
  g_object_unref(stream);
  return ok;
}

PmfFlowReturn render(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  Private &p = priv(base);
  GError *error = nullptr;
  gsize written = 0;
  // Either the whole buffer is written or the call fails, so |written| needs no check. The stream
  // must have been set by a successful start().
  if (!g_output_stream_write_all(p.stream, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer),
                                 &written, nullptr, &error)) {
    // A full disk gets its own error code, so that applications can tell it from other write
    // failures.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE))
      PMF_ELEMENT_ERROR(base, RESOURCE, NO_SPACE_LEFT, (nullptr), ("%s", error->message));
    else
      PMF_ELEMENT_ERROR(base, RESOURCE, WRITE, ("Error while writing to file \"%s\".", p.uri.get()),
                        ("%s", error->message));
    g_error_free(error);
    return PMF_FLOW_ERROR;
  }
  return PMF_FLOW_OK;
}

// The location is cleared while its Private still exists, and the parent's finalize comes last
// because the instance is not usable after it.
void finalize(GObject *object) noexcept {
  Private *p = &priv(object);
  pmf::gnomevfs::clear(p->location);
  delete p;
  G_OBJECT_CLASS(pmf_gnome_vfs_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_gnome_vfs_sink_class_init(PmfGnomeVFSSinkClass *klass) {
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
      g_param_spec_string("location", "File Location", "URI or path of the file to write", nullptr,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "GnomeVFS Sink", "Sink/File",
                                       "Write a stream to a GnomeVFS URI",
                                       "Plumora developers <plumora-devel@lists.plumora.org>");
  PmfBaseSinkClass *base_class = PMF_BASE_SINK_CLASS(klass);
  base_class->start = start;
  base_class->stop = stop;
  base_class->render = render;
}

static void pmf_gnome_vfs_sink_init(PmfGnomeVFSSink *self) {
  self->priv = new Private;
  // A file has no playback time to keep, so buffers are written as they arrive without waiting for
  // the clock.
  pmf_base_sink_set_sync(PMF_BASE_SINK(self), FALSE);
}
