// "multifilesrc": a numbered series of files, one buffer each.
#include "plugins-oskel/pmf/multifile/pmfmultifilesrc.h"

#include <glib/gi18n-lib.h>

#include <string>

#include "plugins-oskel/pmf/multifile/multifile_pattern.h"

// Reads a numbered series of files and sends each one downstream as a buffer. For each buffer the
// create method takes a snapshot of the properties under the object lock, expands the pattern and
// reads the file with the lock released, then advances the index. Whether a file has been read
// since start decides what a failed read means: an error before the first success, afterwards the
// end of the series or a jump back to 0. That flag and the byte offset belong to the streaming
// side and are reset by start, before streaming begins.
PMF_DEBUG_CATEGORY(pmf_multi_file_src_debug);
#define PMF_CAT_DEFAULT pmf_multi_file_src_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_LOCATION, PROP_INDEX, PROP_CAPS, PROP_LOOP };

constexpr const char *kDefaultLocation = "%05d";
constexpr gint kDefaultIndex = 0;

}  // namespace

G_DEFINE_TYPE(PmfMultiFileSrc, pmf_multi_file_src, PMF_TYPE_PUSH_SRC)

namespace {

// Any thread.
PmfCaps *get_caps(PmfBaseSrc *base) noexcept {
  auto *self = PMF_MULTI_FILE_SRC(base);
  pmf::object_lock(self)->lock();
  // The caller gets a reference of its own in both cases. It is taken under the lock because the
  // setter may drop the element's reference at any moment.
  PmfCaps *caps = self->caps ? pmf_caps_ref(self->caps) : pmf_caps_new_any();
  pmf::object_lock(self)->unlock();
  return caps;
}

// Application thread.
gboolean start(PmfBaseSrc *base) noexcept {
  auto *self = PMF_MULTI_FILE_SRC(base);
  // Only the state of one run is reset. The index is a property the application may have set
  // beforehand, so it is kept, and a restarted source goes on from the number it had reached.
  self->successful_read = FALSE;
  self->offset = 0;
  return TRUE;
}

// Streaming thread.
PmfFlowReturn create(PmfPushSrc *push, PmfBuffer **buf) noexcept {
  auto *self = PMF_MULTI_FILE_SRC(push);
  // At most two tries: the next file, then with "loop" the first again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Taken afresh on each try, so the second one sees the index put back to 0. The caps reference
    // is this try's own, and each way out below has to release it.
    pmf::object_lock(self)->lock();
    const std::string pattern = self->filename ? self->filename : "";
    const gint index = self->index;
    const gboolean loop = self->loop;
    PmfCaps *caps = self->caps ? pmf_caps_ref(self->caps) : nullptr;
    pmf::object_lock(self)->unlock();

    const std::optional<std::string> filename = pmf::multifile::format_location(pattern, index);
    if (!filename) {
      if (caps)
        pmf_caps_unref(caps);
      PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                        (_("Invalid location pattern \"%s\"."), pattern.c_str()),
                        ("a location takes at most one integer conversion"));
      return PMF_FLOW_ERROR;
    }
    gchar *data = nullptr;
    gsize size = 0;
    GError *error = nullptr;
    // The size is tested because a buffer's size field is only a guint. In that case the read
    // itself succeeded, so there is data to free but no GError, hence the fallback text below.
    if (!g_file_get_contents(filename->c_str(), &data, &size, &error) || size > G_MAXUINT) {
      if (caps)
        pmf_caps_unref(caps);
      // Nothing read yet means a wrong location or start index, which is reported as an error and
      // not as an empty stream.
      if (!self->successful_read) {
        PMF_ELEMENT_ERROR(self, RESOURCE, READ,
                          (_("Error while reading from file \"%s\"."), filename->c_str()),
                          ("%s", error ? error->message : "file too large"));
        g_clear_error(&error);
        g_free(data);
        return PMF_FLOW_ERROR;
      }
      g_clear_error(&error);
      g_free(data);
      // If file 0 itself fails, looping would only try it again, so the stream ends even with
      // "loop". With files 0 to 2 and "loop" on, index 3 fails, the index becomes 0, and the
      // second try delivers file 0 and leaves the index at 1.
      if (!loop || index == 0)
        return PMF_FLOW_UNEXPECTED;
      PMF_DEBUG_OBJECT(self, "%s is missing: looping to the first file", filename->c_str());
      pmf::object_lock(self)->lock();
      self->index = 0;
      pmf::object_lock(self)->unlock();
      continue;
    }
    PMF_DEBUG_OBJECT(self, "read %" G_GSIZE_FORMAT " bytes from %s", size, filename->c_str());
    PmfBuffer *buffer = pmf_buffer_new();
    // The buffer takes over the block GLib allocated, without a copy: the first field is where the
    // bytes are read, the second what is released with the buffer. So the data is not freed here.
    PMF_BUFFER_DATA(buffer) = reinterpret_cast<guint8 *>(data);
    PMF_BUFFER_MALLOCDATA(buffer) = reinterpret_cast<guint8 *>(data);
    // The cast loses nothing, as larger sizes were turned away above.
    PMF_BUFFER_SIZE(buffer) = guint(size);
    // Offsets run on across files and loops: files of 100 and 50 bytes get 0 to 100 and 100 to
    // 150.
    PMF_BUFFER_OFFSET(buffer) = self->offset;
    PMF_BUFFER_OFFSET_END(buffer) = self->offset + size;
    self->offset += size;
    if (caps) {
      pmf_buffer_set_caps(buffer, caps);
      pmf_caps_unref(caps);
    }
    // From here on, a failed read counts as the end of the series and no longer as an error.
    self->successful_read = TRUE;
    pmf::object_lock(self)->lock();
    self->index++;
    pmf::object_lock(self)->unlock();
    *buf = buffer;
    return PMF_FLOW_OK;
  }
  // Reached only when the second try also jumped back, which takes an index changed by another
  // thread between the tries; an unchanged 0 returns inside the loop.
  return PMF_FLOW_UNEXPECTED;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  auto *self = PMF_MULTI_FILE_SRC(object);
  pmf::object_lock(self)->lock();
  switch (prop_id) {
    case PROP_LOCATION:
      g_free(self->filename);
      self->filename = g_value_dup_string(value);
      break;
    case PROP_INDEX:
      self->index = g_value_get_int(value);
      break;
    case PROP_CAPS: {
      const PmfCaps *caps = pmf_value_get_caps(value);
      // The element keeps a copy of its own, made before the old caps are released. NULL clears
      // the field: get_caps then answers ANY and buffers go out without caps.
      PmfCaps *copy = caps ? pmf_caps_copy(caps) : nullptr;
      if (self->caps)
        pmf_caps_unref(self->caps);
      self->caps = copy;
      break;
    }
    case PROP_LOOP:
      self->loop = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(self)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *self = PMF_MULTI_FILE_SRC(object);
  pmf::object_lock(self)->lock();
  switch (prop_id) {
    case PROP_LOCATION:
      g_value_set_string(value, self->filename);
      break;
    case PROP_INDEX:
      g_value_set_int(value, self->index);
      break;
    case PROP_CAPS:
      pmf_value_set_caps(value, self->caps);
      break;
    case PROP_LOOP:
      g_value_set_boolean(value, self->loop);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(self)->unlock();
}

// No lock is needed once the last reference is gone. Unlike g_free, the caps release is guarded
// against NULL, the field's value until caps are set.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  auto *self = PMF_MULTI_FILE_SRC(object);
  g_free(self->filename);
  if (self->caps)
    pmf_caps_unref(self->caps);
  G_OBJECT_CLASS(pmf_multi_file_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_multi_file_src_class_init(PmfMultiFileSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "File Location",
                          "Pattern to create file names of input files.  File names are "
                          "created by calling sprintf() with the pattern and the current index.",
                          kDefaultLocation,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  // The lower bound of 0 matches the number that looping returns to.
  g_object_class_install_property(
      gobject_class, PROP_INDEX,
      g_param_spec_int("index", "File Index",
                       "Index to use with location property to create file names.  The index "
                       "is incremented by one for each buffer read.",
                       0, G_MAXINT, kDefaultIndex,
                       GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_CAPS,
      g_param_spec_boxed("caps", "Caps", "Caps describing the format of the data.", PMF_TYPE_CAPS,
                         GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_LOOP,
      g_param_spec_boolean("loop", "Loop",
                           "Whether to repeat from the beginning when all files "
                           "have been read.",
                           FALSE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Multi-File Source", "Source/File",
                                       "Read a sequentially named set of files into buffers",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->get_caps = get_caps;
  base_class->start = start;
  // The only data method supplied here; the push source base calls it for each buffer, and its
  // return value ends or continues the stream.
  PMF_PUSH_SRC_CLASS(klass)->create = create;
}

// GObject zero-fills new instances, so the caps start as NULL and "loop" as FALSE, in line with
// its spec; only the other two properties need setting.
static void pmf_multi_file_src_init(PmfMultiFileSrc *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  self->filename = g_strdup(kDefaultLocation);
  self->index = kDefaultIndex;
}
