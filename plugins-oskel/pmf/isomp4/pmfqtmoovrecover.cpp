// PmfQTMoovRecover: the record and the cut file read, the file rebuilt on a thread.
#include "plugins-oskel/pmf/isomp4/pmfqtmoovrecover.h"

#include <string>

#include "plugins-oskel/pmf/isomp4/moovrecovery.h"

// Runs a one-shot repair job behind an element with no data flow. The application sets three paths
// and a flag, and the step from PAUSED to PLAYING starts a thread that runs recover once. That
// function copies the settings, parses the record, maps the cut file and hands both to
// recover_movie, which writes the new file. The result comes back as a bus message, since the
// state change does not wait for it. The string properties are shared between the application and
// the work thread, so both sides take the object lock; the thread handle is handled outside that
// lock by join and change_state.
PMF_DEBUG_CATEGORY_STATIC(pmf_qt_moov_recover_debug);
#define PMF_CAT_DEFAULT pmf_qt_moov_recover_debug

// PROP_0 holds the zero place because GObject property ids must be greater than zero.
enum { PROP_0, PROP_RECOVERY_INPUT, PROP_BROKEN_INPUT, PROP_FIXED_OUTPUT, PROP_FASTSTART_MODE };

G_DEFINE_TYPE(PmfQTMoovRecover, pmf_qt_moov_recover, PMF_TYPE_ELEMENT)

namespace {

// The work thread: posts an end of stream, or an error saying what failed.
gpointer recover(gpointer data) noexcept {
  PmfQTMoovRecover *self = PMF_QT_MOOV_RECOVER(data);
  // The settings are copied in one go under the lock, and the long work then runs without it. A
  // property set meanwhile can free the element's string but not these copies, and it counts from
  // the next start on. An unset path is NULL, which std::string cannot be built from, so it
  // becomes an empty string.
  pmf::object_lock(self)->lock();
  const std::string record_path = self->recovery_input ? self->recovery_input : "";
  const std::string broken_path = self->broken_input ? self->broken_input : "";
  const std::string fixed_path = self->fixed_output ? self->fixed_output : "";
  const bool faststart = self->faststart_mode;
  pmf::object_lock(self)->unlock();
  // An unset path and an empty one are refused alike, before any file is touched.
  if (record_path.empty() || broken_path.empty() || fixed_path.empty()) {
    PMF_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, (NULL),
                      ("\"recovery-input\", \"broken-input\" and \"fixed-output\" are needed"));
    return nullptr;
  }
  gchar *record_text = nullptr;
  gsize record_size = 0;
  // One error variable serves both GLib calls below: it must be NULL on entry, and a successful
  // g_file_get_contents leaves it so.
  GError *error = nullptr;
  if (!g_file_get_contents(record_path.c_str(), &record_text, &record_size, &error)) {
    PMF_ELEMENT_ERROR(self, RESOURCE, READ, (NULL), ("%s", error->message));
    g_error_free(error);
    return nullptr;
  }
  pmf::isomp4::Recovery recovery;
  std::string why;
  // The explicit size keeps any zero bytes of the record, where a plain C string would end at the
  // first. The string is a copy, so the GLib buffer can be freed before the result is looked at,
  // on success and failure alike.
  const bool read_ok =
      pmf::isomp4::read_recovery(std::string(record_text, record_size), &recovery, &why);
  g_free(record_text);
  if (!read_ok) {
    PMF_ELEMENT_ERROR(self, STREAM, DECODE, (NULL), ("%s: %s", record_path.c_str(), why.c_str()));
    return nullptr;
  }
  // Mapped read-only rather than read into memory, because the media can be far larger than the
  // record.
  GMappedFile *broken = g_mapped_file_new(broken_path.c_str(), FALSE, &error);
  if (broken == nullptr) {
    PMF_ELEMENT_ERROR(self, RESOURCE, READ, (NULL), ("%s", error->message));
    g_error_free(error);
    return nullptr;
  }
  guint recovered = 0;
  // The span only borrows the mapping, so the unref has to stay after this call. An empty file has
  // a length of 0 and gives an empty span.
  const bool ok = pmf::isomp4::recover_movie(
      recovery,
      std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t *>(g_mapped_file_get_contents(broken)),
          g_mapped_file_get_length(broken)),
      fixed_path, faststart, &recovered, &why);
  g_mapped_file_unref(broken);
  if (!ok) {
    PMF_ELEMENT_ERROR(self, STREAM, FAILED, (NULL), ("%s: %s", broken_path.c_str(), why.c_str()));
    return nullptr;
  }
  PMF_INFO_OBJECT(self, "recovered %u of %zu recorded packets into %s", recovered,
                  recovery.packets.size(), fixed_path.c_str());
  // Posted after recover_movie has succeeded, so an application may take this message as the sign
  // that the output can be opened.
  pmf_element_post_message(PMF_ELEMENT(self), pmf_message_new_eos(PMF_OBJECT(self)));
  return nullptr;
}

// Waits for the work thread, however long the rebuild takes, as nothing here cancels it. Clearing
// the handle makes a second call harmless: g_thread_join consumes the handle and must not get it
// twice.
void join(PmfQTMoovRecover *self) {
  if (self->thread)
    g_thread_join(self->thread);
  self->thread = nullptr;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfQTMoovRecover *self = PMF_QT_MOOV_RECOVER(element);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_PLAYING) {
    // A handle left from an earlier start is joined first, so two rebuilds of one element do not
    // run at once and the handle is not overwritten.
    join(self);
    // The thread gets a plain pointer without a reference of its own; the join in finalize keeps
    // the element's memory valid for it.
    self->thread = g_thread_new("qtmoovrecover", recover, self);
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_qt_moov_recover_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PLAYING_TO_PAUSED)
    join(self);
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfQTMoovRecover *self = PMF_QT_MOOV_RECOVER(object);
  pmf::object_lock(self)->lock();
  switch (prop_id) {
    case PROP_RECOVERY_INPUT:
      // The old string is freed and replaced under one lock, so the work thread cannot copy a
      // freed path. A NULL value gives NULL and so unsets the property.
      g_free(self->recovery_input);
      self->recovery_input = g_value_dup_string(value);
      break;
    case PROP_BROKEN_INPUT:
      g_free(self->broken_input);
      self->broken_input = g_value_dup_string(value);
      break;
    case PROP_FIXED_OUTPUT:
      g_free(self->fixed_output);
      self->fixed_output = g_value_dup_string(value);
      break;
    case PROP_FASTSTART_MODE:
      self->faststart_mode = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(self)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfQTMoovRecover *self = PMF_QT_MOOV_RECOVER(object);
  pmf::object_lock(self)->lock();
  switch (prop_id) {
    case PROP_RECOVERY_INPUT:
      // The value takes its own copy while the lock is held, so the caller does not depend on the
      // element's string.
      g_value_set_string(value, self->recovery_input);
      break;
    case PROP_BROKEN_INPUT:
      g_value_set_string(value, self->broken_input);
      break;
    case PROP_FIXED_OUTPUT:
      g_value_set_string(value, self->fixed_output);
      break;
    case PROP_FASTSTART_MODE:
      g_value_set_boolean(value, self->faststart_mode);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(self)->unlock();
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfQTMoovRecover *self = PMF_QT_MOOV_RECOVER(object);
  // Joined before the strings are freed, since the thread may still be copying them.
  join(self);
  g_free(self->recovery_input);
  g_free(self->broken_input);
  g_free(self->fixed_output);
  G_OBJECT_CLASS(pmf_qt_moov_recover_parent_class)->finalize(object);
}

}  // namespace

static void pmf_qt_moov_recover_class_init(PmfQTMoovRecoverClass *klass) {
  if (pmf_qt_moov_recover_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_qt_moov_recover_debug, "qtmoovrecover", 0, "QT moovie recover");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  // The static strings flag makes GObject keep pointers to the names and texts, which works
  // because they are literals.
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_RECOVERY_INPUT,
      g_param_spec_string("recovery-input", "Path to recovery file",
                          "Path to recovery file (used in qtmux's moov-recovery-file)", nullptr,
                          flags));
  g_object_class_install_property(
      gobject_class, PROP_BROKEN_INPUT,
      g_param_spec_string("broken-input", "Path to broken input file",
                          "Path to broken input file. (If qtmux was on faststart mode, this "
                          "file is the faststart file)",
                          nullptr, flags));
  g_object_class_install_property(
      gobject_class, PROP_FIXED_OUTPUT,
      g_param_spec_string("fixed-output", "Path to write the fixed file",
                          "Path to write the fixed file to (used as output)", nullptr, flags));
  g_object_class_install_property(
      gobject_class, PROP_FASTSTART_MODE,
      g_param_spec_boolean("faststart-mode", "If the broken input is from faststart mode",
                           "If the broken input is from faststart mode", FALSE, flags));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_set_details_simple(element_class, "QT Moov Recover", "Util",
                                       "Recovers unfinished qtmux files", "Plumora developers");
}

// Nothing to set: GObject clears new instances to zero, which gives unset paths, faststart off and
// no thread.
static void pmf_qt_moov_recover_init(PmfQTMoovRecover *) {}
