// "multifilesink": one file per buffer, named by a pattern filled with a running index.
#include "plugins-oskel/pmf/multifile/pmfmultifilesink.h"

#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>

#include <string>

#include "plugins-oskel/pmf/multifile/multifile_pattern.h"

// Turns each buffer reaching the sink into a file. The render method copies the properties under
// the object lock, expands the pattern, writes with the lock released, posts the optional message
// and only then advances the index. A bad pattern or a failed write therefore leaves the index
// where it was. The setter and getter take the same lock, so properties may change during
// streaming; a new pattern applies from the next buffer rendered.
PMF_DEBUG_CATEGORY(pmf_multi_file_sink_debug);
#define PMF_CAT_DEFAULT pmf_multi_file_sink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_LOCATION, PROP_INDEX, PROP_POST_MESSAGES };

// The property specs and the instance init both use these defaults, so the default a spec
// advertises is the value a new element has. This pattern turns index 7 into "00007", relative to
// the working directory.
constexpr const char *kDefaultLocation = "%05d";
constexpr gint kDefaultIndex = 0;
constexpr gboolean kDefaultPostMessages = FALSE;

}  // namespace

G_DEFINE_TYPE(PmfMultiFileSink, pmf_multi_file_sink, PMF_TYPE_BASE_SINK)

namespace {

// Times of |buffer| in the sink's segment, for the message.
void post_written(PmfMultiFileSink *self, PmfBuffer *buffer, const std::string &filename,
                  gint index) {
  PmfBaseSink *base = PMF_BASE_SINK(self);
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  // A buffer without a timestamp leaves both times at NONE; the message still carries the fields.
  PmfClockTime stream_time = PMF_CLOCK_TIME_NONE, running_time = PMF_CLOCK_TIME_NONE;
  // The segment belongs to the base sink, so it is read under the object lock, which is released
  // before the message is posted.
  pmf::object_lock(base)->lock();
  if (PMF_CLOCK_TIME_IS_VALID(timestamp)) {
    stream_time = pmf_segment_to_stream_time(&base->segment, PMF_FORMAT_TIME, timestamp);
    running_time = pmf_segment_to_running_time(&base->segment, PMF_FORMAT_TIME, timestamp);
  }
  pmf::object_lock(base)->unlock();
  // The arguments are name, type and value triples ended by nullptr. Each value must have the
  // width its type announces, because varargs are not converted.
  PmfStructure *s = pmf_structure_new(
      "PmfMultiFileSink", "filename", G_TYPE_STRING, filename.c_str(), "index", G_TYPE_INT, index,
      "timestamp", G_TYPE_UINT64, timestamp, "stream-time", G_TYPE_UINT64, stream_time,
      "running-time", G_TYPE_UINT64, running_time, "duration", G_TYPE_UINT64,
      PMF_BUFFER_DURATION(buffer), "offset", G_TYPE_UINT64, PMF_BUFFER_OFFSET(buffer), "offset-end",
      G_TYPE_UINT64, PMF_BUFFER_OFFSET_END(buffer), nullptr);
  pmf_element_post_message(PMF_ELEMENT(self), pmf_message_new_element(PMF_OBJECT(self), s));
}

// Streaming thread.
PmfFlowReturn render(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  auto *self = PMF_MULTI_FILE_SINK(base);
  // The setter frees the old pattern, so the text is copied while the lock is held and the pointer
  // is not used afterwards. NULL is replaced because std::string cannot be built from it.
  pmf::object_lock(self)->lock();
  const std::string pattern = self->filename ? self->filename : "";
  const gint index = self->index;
  const gboolean post = self->post_messages;
  pmf::object_lock(self)->unlock();

  // "frame%05d.raw" with index 7 gives "frame00007.raw". A pattern without a conversion gives the
  // same name each time, so each buffer replaces the file of the one before.
  const std::optional<std::string> filename = pmf::multifile::format_location(pattern, index);
  if (!filename) {
    PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                      (_("Invalid location pattern \"%s\"."), pattern.c_str()),
                      ("a location takes at most one integer conversion"));
    return PMF_FLOW_ERROR;
  }
  GError *error = nullptr;
  // GLib writes a temporary file and renames it over the target, so an existing file is replaced
  // whole. The length is passed explicitly, so zero bytes in the data do not cut it short.
  if (!g_file_set_contents(filename->c_str(),
                           reinterpret_cast<const gchar *>(PMF_BUFFER_DATA(buffer)),
                           gssize(PMF_BUFFER_SIZE(buffer)), &error)) {
    PMF_ELEMENT_ERROR(self, RESOURCE, WRITE,
                      (_("Error while writing to file \"%s\"."), filename->c_str()),
                      ("%s", error->message));
    g_error_free(error);
    return PMF_FLOW_ERROR;
  }
  PMF_DEBUG_OBJECT(self, "wrote %u bytes to %s", PMF_BUFFER_SIZE(buffer), filename->c_str());
  // The message gets the index copied at the start, the number the file name was made from, and
  // not the field, which the application may have changed since.
  if (post)
    post_written(self, buffer, *filename, index);
  // Reached only after a successful write, so failed buffers use up no number.
  pmf::object_lock(self)->lock();
  self->index++;
  pmf::object_lock(self)->unlock();
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *self = PMF_MULTI_FILE_SINK(object);
  pmf::object_lock(self)->lock();
  switch (prop_id) {
    case PROP_LOCATION:
      // The element owns the string: the old one is freed and the new one is duplicated. A NULL
      // value is stored as NULL, which the render method allows for.
      g_free(self->filename);
      self->filename = g_value_dup_string(value);
      break;
    case PROP_INDEX:
      self->index = g_value_get_int(value);
      break;
    case PROP_POST_MESSAGES:
      self->post_messages = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(self)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *self = PMF_MULTI_FILE_SINK(object);
  pmf::object_lock(self)->lock();
  switch (prop_id) {
    case PROP_LOCATION:
      // GLib copies the string into the value, so the caller's result outlives the lock and later
      // changes of the property.
      g_value_set_string(value, self->filename);
      break;
    case PROP_INDEX:
      g_value_set_int(value, self->index);
      break;
    case PROP_POST_MESSAGES:
      g_value_set_boolean(value, self->post_messages);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(self)->unlock();
}

// Runs when the last reference is gone, so no other thread can hold the object and the lock is not
// needed. The parent's finalize comes last because it goes on to tear down the instance.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  g_free(PMF_MULTI_FILE_SINK(object)->filename);
  G_OBJECT_CLASS(pmf_multi_file_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_multi_file_sink_class_init(PmfMultiFileSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "File Location", "Location of the file to write",
                          kDefaultLocation,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  // The range starts at 0, and GObject fits values to it before calling the setter, so a negative
  // index does not arrive there.
  g_object_class_install_property(
      gobject_class, PROP_INDEX,
      g_param_spec_int("index", "Index", "Index to use with location property to create file names",
                       0, G_MAXINT, kDefaultIndex,
                       GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_POST_MESSAGES,
      g_param_spec_boolean("post-messages", "Post Messages",
                           "Post a message for each file with information of the buffer",
                           kDefaultPostMessages,
                           GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Multi-File Sink", "Sink/File",
                                       "Write buffers to a sequentially named set of files",
                                       "Plumora developers <dev@plumora.invalid>");

  PMF_BASE_SINK_CLASS(klass)->render = render;
}

static void pmf_multi_file_sink_init(PmfMultiFileSink *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // A heap copy is needed even for the default, since the setter and finalize release this field
  // with g_free.
  self->filename = g_strdup(kDefaultLocation);
  self->index = kDefaultIndex;
  self->post_messages = kDefaultPostMessages;
  // Buffers are written as they arrive instead of waiting for their times on the clock.
  pmf_base_sink_set_sync(PMF_BASE_SINK(self), FALSE);
}
