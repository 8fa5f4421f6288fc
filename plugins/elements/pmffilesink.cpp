// "filesink": writes a stream to a file.

#include "plugins/elements/pmffilesink.h"

#include "plugins/elements/file_location.h"
#include "plugins/elements/write_position.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_file_sink_debug);
// Writes a stream to a named file through a C stdio stream. The start method copies the settings
// and the file name, opens the file and sets up buffering; render then appends to the stream, and
// stop closes it. Because stdio may hold data back, a write error can surface later than the
// render that caused it, so event flushes at the end of the stream and before a seek, and stop
// checks the result of closing. The settings are guarded by the object lock, while the open file
// belongs to state changes and the streaming thread.
#define PMF_CAT_DEFAULT pmf_file_sink_debug

// GObject keeps a pointer to this table rather than a copy, so it needs static storage. The entry
// of zeros and nulls marks its end.
constexpr GEnumValue kFileSinkBufferModeValues[] = {
    {PMF_FILE_SINK_BUFFER_MODE_DEFAULT, "PMF_FILE_SINK_BUFFER_MODE_DEFAULT", "default"},
    {PMF_FILE_SINK_BUFFER_MODE_FULL, "PMF_FILE_SINK_BUFFER_MODE_FULL", "full"},
    {PMF_FILE_SINK_BUFFER_MODE_LINE, "PMF_FILE_SINK_BUFFER_MODE_LINE", "line"},
    {PMF_FILE_SINK_BUFFER_MODE_UNBUFFERED, "PMF_FILE_SINK_BUFFER_MODE_UNBUFFERED", "unbuffered"},
    {0, nullptr, nullptr},
};

GType pmf_file_sink_buffer_mode_get_type(void) {
  // Holds the registered type across calls; 0 means not registered yet.
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfFileSinkBufferMode", kFileSinkBufferModeValues);
}

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_LOCATION, PROP_BUFFER_MODE, PROP_BUFFER_SIZE, PROP_APPEND };

// The initial values here serve twice: as the state of a new element and, in class_init, as the
// defaults that the properties announce.
struct Settings {
  PmfFileSinkBufferMode buffer_mode = PMF_FILE_SINK_BUFFER_MODE_DEFAULT;
  guint buffer_size = 64 * 1024;
  bool append = false;
};

struct FileCloser {
  // The result of fclose is dropped here, which is why stop releases the file and closes it by
  // hand.
  void operator()(FILE *file) const noexcept { std::fclose(file); }
};

}  // namespace

struct _PmfFileSinkPrivate {
  // Shared by the "location" property and the URI handler interface, so both set the same file
  // name.
  pmf::elements::FileLocation location;
  Settings settings;  // object lock
  pmf::elements::WritePosition position;

  // Between start and stop (state changes, then the streaming thread):
  pmf::GCharPtr filename;  // the file open
  std::unique_ptr<FILE, FileCloser> file;
  // The stream writes into this memory, so it must stay allocated until fclose has returned. Null
  // when the stream uses a buffer of its own or none.
  std::unique_ptr<char[]> file_buffer;  // the write buffer given to the stream
};

namespace {

// Passed as a template argument to file_uri_handler_init, which lets the shared URI code reach
// this element's location.
pmf::elements::FileLocation &location_of(PmfURIHandler *handler) noexcept {
  return PMF_FILE_SINK(handler)->priv->location;
}

constexpr auto uri_handler_init = pmf::elements::file_uri_handler_init<PMF_URI_SINK, location_of>;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfFileSink, pmf_file_sink, PMF_TYPE_BASE_SINK,
                        G_ADD_PRIVATE(PmfFileSink)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, uri_handler_init))
PMF_DEFINE_CXX_PRIVATE(PmfFileSink, pmf_file_sink, PmfFileSinkPrivate)

namespace {

// Returns a copy, so callers work with values that belong together and hold no lock while they
// open files or post errors.
Settings read_settings(PmfFileSink *sink) {
  pmf::MutexGuard guard(pmf::object_lock(sink));
  return sink->priv->settings;
}

// Posts the error of a failed write, flush or close (errno |err|).
void post_write_error(PmfFileSink *sink, int err) {
  const gchar *filename = sink->priv->filename.get();
  // A full disk gets its own error code, so an application can tell it from other write failures.
  if (err == ENOSPC) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, NO_SPACE_LEFT, (NULL),
                      ("writing \"%s\": %s", filename, g_strerror(err)));
  } else {
    PMF_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Error while writing to file \"%s\".", filename),
                      ("%s", g_strerror(err)));
  }
}

// Must run right after fopen: C allows setvbuf only before any other operation on the stream, so
// start calls it ahead of its seek.
void set_buffering(PmfFileSinkPrivate *priv, const Settings &settings) {
  FILE *file = priv->file.get();
  switch (settings.buffer_mode) {
    case PMF_FILE_SINK_BUFFER_MODE_FULL:
    case PMF_FILE_SINK_BUFFER_MODE_LINE:
      // Without a size the stream picks one.
      if (settings.buffer_size > 0)
        priv->file_buffer = std::make_unique<char[]>(settings.buffer_size);
      // With a size of 0, file_buffer is null here, and the stream allocates for itself. The two
      // modes differ only in when data is written out: when the buffer is full, or also at each
      // newline.
      std::setvbuf(file, priv->file_buffer.get(),
                   settings.buffer_mode == PMF_FILE_SINK_BUFFER_MODE_FULL ? _IOFBF : _IOLBF,
                   settings.buffer_size);
      break;
    case PMF_FILE_SINK_BUFFER_MODE_UNBUFFERED:
      std::setvbuf(file, nullptr, _IONBF, 0);
      break;
    // Leaves the stream as fopen made it; buffer_size has no effect here, nor in unbuffered mode.
    case PMF_FILE_SINK_BUFFER_MODE_DEFAULT:
    default:
      break;
  }
}

gboolean start(PmfBaseSink *base) noexcept {
  PmfFileSink *sink = PMF_FILE_SINK(base);
  PmfFileSinkPrivate *priv = sink->priv;
  const Settings settings = read_settings(sink);
  // A private copy, so messages keep naming the file that was opened even if the location changes
  // while the sink runs.
  priv->filename.reset(priv->location.dup_filename(PMF_ELEMENT_CAST(sink)));
  const gchar *filename = priv->filename.get();
  // Covers both a location that was never set and an empty one.
  if (!filename || !*filename) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, NOT_FOUND, ("No file name specified for writing."), (NULL));
    return FALSE;
  }
  // Append mode keeps the existing content, while "w" empties the file at once. The "e" asks for
  // close-on-exec, so child programs do not inherit the descriptor.
  priv->file.reset(std::fopen(filename, settings.append ? "abe" : "wbe"));
  if (!priv->file) {
    // Saved before the error macro makes calls of its own that may change errno.
    const int err = errno;
    PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE,
                      ("Could not open file \"%s\" for writing.", filename),
                      ("system error: %s", g_strerror(err)));
    return FALSE;
  }
  set_buffering(priv, settings);
  guint64 position = 0;
  // The position right after opening for append is not the same on all systems, so it is moved to
  // the end explicitly. Appending to a file of 1000 bytes starts at 1000. If ftello fails, its -1
  // is raised to 0 rather than turning into a huge unsigned number.
  if (settings.append && fseeko(priv->file.get(), 0, SEEK_END) == 0)
    position = static_cast<guint64>(std::max<off_t>(ftello(priv->file.get()), 0));
  priv->position.set(PMF_ELEMENT_CAST(sink), position);
  PMF_DEBUG_OBJECT(sink, "opened \"%s\" at %" G_GUINT64_FORMAT, filename, position);
  return TRUE;
}

gboolean stop(PmfBaseSink *base) noexcept {
  PmfFileSink *sink = PMF_FILE_SINK(base);
  PmfFileSinkPrivate *priv = sink->priv;
  // Ownership is given up before fclose, because the stream is gone after that call even if it
  // fails, and the deleter must not close it again.
  FILE *file = priv->file.release();
  // Closing writes out what is still buffered, so this is where a late write error may show.
  // Without an open file, stop simply succeeds.
  if (file && std::fclose(file) != 0) {
    const int err = errno;
    // Freed only now, as fclose may still write from it. The errno value is already saved, since
    // freeing memory could change it.
    priv->file_buffer.reset();
    PMF_ELEMENT_ERROR(sink, RESOURCE, CLOSE, ("Error closing file \"%s\".", priv->filename.get()),
                      ("%s", g_strerror(err)));
    return FALSE;
  }
  priv->file_buffer.reset();
  return TRUE;
}

// Success means that the stream took the bytes, not that they are on disk; the position counts
// them from then on.
PmfFlowReturn render(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  PmfFileSink *sink = PMF_FILE_SINK(base);
  PmfFileSinkPrivate *priv = sink->priv;
  const guint size = PMF_BUFFER_SIZE(buffer);
  // Unlike write, fwrite returns a short count only on error, so no loop is needed. An empty
  // buffer skips the call and advances the position by 0.
  if (size > 0 && std::fwrite(PMF_BUFFER_DATA(buffer), 1, size, priv->file.get()) != size) {
    post_write_error(sink, errno);
    return PMF_FLOW_ERROR;
  }
  priv->position.advance(PMF_ELEMENT_CAST(sink), size);
  return PMF_FLOW_OK;
}

// Writes out what the stream buffers; FALSE after posting the error.
bool flush(PmfFileSink *sink) {
  if (std::fflush(sink->priv->file.get()) == 0)
    return true;
  post_write_error(sink, errno);
  return false;
}

// Moves the write position to |position|, writing out what is buffered first.
bool seek_to(PmfFileSink *sink, guint64 position) {
  // Seeking would write out buffered data as well, but then a full disk would be reported as a
  // seek error. Flushing first gives each failure its proper message.
  if (!flush(sink))
    return false;
  if (fseeko(sink->priv->file.get(), static_cast<off_t>(position), SEEK_SET) != 0) {
    const int err = errno;
    PMF_ELEMENT_ERROR(sink, RESOURCE, SEEK,
                      ("Error while seeking in file \"%s\".", sink->priv->filename.get()),
                      ("to %" G_GUINT64_FORMAT ": %s", position, g_strerror(err)));
    return false;
  }
  // Reached only when both steps worked; otherwise the old position stays.
  sink->priv->position.set(PMF_ELEMENT_CAST(sink), position);
  PMF_DEBUG_OBJECT(sink, "writing from %" G_GUINT64_FORMAT " on", position);
  return true;
}

gboolean event(PmfBaseSink *base, PmfEvent *event) noexcept {
  PmfFileSink *sink = PMF_FILE_SINK(base);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT: {
      PmfFormat format;
      gint64 start;
      pmf_event_parse_new_segment(event, nullptr, nullptr, &format, &start, nullptr, nullptr);
      // Only a start in bytes names a place in the file. Segments in other formats are accepted
      // and change nothing.
      if (format != PMF_FORMAT_BYTES || start < 0)
        return TRUE;
      // A segment that starts at the current position, such as 4096 after 4096 bytes written from
      // 0, needs no seek and so causes no early flush either.
      return static_cast<guint64>(start) == sink->priv->position.get(PMF_ELEMENT_CAST(sink)) ||
             seek_to(sink, static_cast<guint64>(start));
    }
    case PMF_EVENT_EOS:
      // Everything is in the file before the end of the stream is announced.
      return flush(sink);
    default:
      return TRUE;
  }
}

// The base class gets the queries that the position member leaves unanswered.
gboolean query(PmfBaseSink *base, PmfQuery *query) noexcept {
  return PMF_FILE_SINK(base)->priv->position.answer(PMF_ELEMENT_CAST(base), query) ||
         PMF_BASE_SINK_CLASS(pmf_file_sink_parent_class)->query(base, query);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfFileSink *sink = PMF_FILE_SINK(object);
  // Handled before the lock is taken, since FileLocation is given the element and looks after the
  // name itself.
  if (prop_id == PROP_LOCATION) {
    sink->priv->location.set(PMF_ELEMENT_CAST(sink), g_value_get_string(value));
    return;
  }
  pmf::MutexGuard guard(pmf::object_lock(sink));
  // Only start applies these values, so a change made while the file is open takes effect at the
  // next start.
  Settings &settings = sink->priv->settings;
  switch (prop_id) {
    case PROP_BUFFER_MODE:
      settings.buffer_mode = static_cast<PmfFileSinkBufferMode>(g_value_get_enum(value));
      break;
    case PROP_BUFFER_SIZE:
      settings.buffer_size = g_value_get_uint(value);
      break;
    case PROP_APPEND:
      settings.append = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfFileSink *sink = PMF_FILE_SINK(object);
  if (prop_id == PROP_LOCATION) {
    // The duplicate is handed over to the value, which frees it.
    g_value_take_string(value, sink->priv->location.dup_filename(PMF_ELEMENT_CAST(sink)));
    return;
  }
  // Works on a copy, so the lock is already released when the value is filled in.
  const Settings settings = read_settings(sink);
  switch (prop_id) {
    case PROP_BUFFER_MODE:
      g_value_set_enum(value, settings.buffer_mode);
      break;
    case PROP_BUFFER_SIZE:
      g_value_set_uint(value, settings.buffer_size);
      break;
    case PROP_APPEND:
      g_value_set_boolean(value, settings.append);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // Runs the C++ destructors of the private members, which GObject knows nothing about, before the
  // parent ends the instance.
  pmf_file_sink_private_delete(PMF_FILE_SINK(object));
  G_OBJECT_CLASS(pmf_file_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_file_sink_class_init(PmfFileSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  // The names and descriptions are literals, so GObject may keep pointers to them instead of
  // copies.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // Taking the defaults from a fresh Settings keeps the announced values equal to the real ones.
  // These properties are not set at construction, so GObject would not even out a difference.
  const Settings defaults;
  g_object_class_install_property(gobject_class, PROP_LOCATION,
                                  g_param_spec_string("location", "File location",
                                                      "Name of the file to write", nullptr, flags));
  g_object_class_install_property(
      gobject_class, PROP_BUFFER_MODE,
      g_param_spec_enum("buffer-mode", "Buffering mode", "How writes to the file are buffered",
                        PMF_TYPE_FILE_SINK_BUFFER_MODE, defaults.buffer_mode, flags));
  g_object_class_install_property(
      gobject_class, PROP_BUFFER_SIZE,
      g_param_spec_uint("buffer-size", "Buffering size",
                        "Size of the write buffer in bytes (full and line buffering)", 0, G_MAXUINT,
                        defaults.buffer_size, flags));
  g_object_class_install_property(
      gobject_class, PROP_APPEND,
      g_param_spec_boolean("append", "Append",
                           "Write at the end of the file instead of emptying it", defaults.append,
                           flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "File Sink", "Sink/File",
                                       "Writes a stream to a file", "Plumora developers");

  PmfBaseSinkClass *base_class = PMF_BASE_SINK_CLASS(klass);
  base_class->start = start;
  base_class->stop = stop;
  base_class->render = render;
  base_class->event = event;
  base_class->query = query;
}

static void pmf_file_sink_init(PmfFileSink *sink) {
  sink->priv = pmf_file_sink_private_new(sink);
  // A file needs no pacing, so data is written as fast as it arrives rather than by the clock.
  pmf_base_sink_set_sync(PMF_BASE_SINK_CAST(sink), FALSE);
}
