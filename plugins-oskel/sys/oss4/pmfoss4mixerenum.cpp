// The oss4mixer's enumeration tracks.
#include "plugins-oskel/sys/oss4/pmfoss4mixerenum.h"

#include <algorithm>
#include <utility>

#include "plugins-oskel/sys/oss4/pmfoss4audio.h"
#include "plugins-oskel/sys/oss4/pmfoss4mixerprivate.h"

// Presents a control with named values as a track whose options are those names. The driver's
// value is an index into the control's enum_vals, and the names are interned quarks, so they can
// be compared as numbers and handed out without copies. The option list is cached in the track and
// rebuilt when need_update is set, while the current value is read from the driver into last_val.
// The get_values slot takes the mixer's lock itself; the functions called by the mixer and the
// watch thread work with the lock already held.
#define PMF_CAT_DEFAULT pmf_oss4mixer_debug

G_DEFINE_TYPE(PmfOss4MixerEnum, pmf_oss4_mixer_enum, PMF_TYPE_MIXER_OPTIONS)

namespace {

using pmf::oss4::value_present;

// Bounds each index into enum_vals by both the driver's range and the names actually read: with
// maxvalue 5 and 3 names the result is 3, so indices 0 to 2 are used.
int value_count(const PmfOss4MixerControl *mc) {
  return std::min(mc->mixext.maxvalue, int(mc->enum_vals.size()));
}

// The options selectable now, built again when the cached list is out of date.
GList *option_list(PmfOss4Mixer *mixer, PmfOss4MixerEnum *track)
    PMF_REQUIRES(pmf::object_lock(mixer)) {
  auto *options = PMF_MIXER_OPTIONS(track);
  // An empty list is not treated as cached: while no option is selectable, each call builds it
  // again.
  if (!track->need_update && options->values)
    return options->values;
  const PmfOss4MixerControl *mc = track->binding->mc;
  PMF_LOG_OBJECT(mixer, "updating available values for %s", pmf::oss4::control_name(mc).c_str());
  GList *values = nullptr;
  for (int i = 0; i < value_count(mc); i++) {
    const gchar *name = g_quark_to_string(mc->enum_vals[std::size_t(i)]);
    if (!name)
      continue;
    if (value_present(mc, i)) {
      PMF_LOG_OBJECT(mixer, "option '%s' is available", name);
      values = g_list_prepend(values, const_cast<gchar *>(name));
    } else {
      PMF_LOG_OBJECT(mixer, "option '%s' is currently not available", name);
    }
  }
  // Prepending and reversing once keeps the driver's order without walking the list for each name.
  // The old cells are freed here, so a list returned earlier must not be used after a rebuild.
  g_list_free(std::exchange(options->values, g_list_reverse(values)));
  track->need_update = FALSE;
  return options->values;
}

// Names last_val without asking the driver. NULL is possible even after a successful read: with
// maxvalue 5 and 3 names, a value of 4 is in the driver's range but has no name.
const gchar *current_value(const PmfOss4MixerControl *mc) {
  if (mc->last_val < 0 || mc->last_val >= value_count(mc))
    return nullptr;
  return g_quark_to_string(mc->enum_vals[std::size_t(mc->last_val)]);
}

bool read_current_value(PmfOss4Mixer *mixer, PmfOss4MixerControl *mc)
    PMF_REQUIRES(pmf::object_lock(mixer)) {
  int value = 0;
  if (!pmf::oss4::get_control_val(mixer, mc, &value))
    return false;
  if (value < 0 || value >= mc->mixext.maxvalue) {
    PMF_WARNING_OBJECT(mixer, "read value %d out of bounds [0-%d]", value, mc->mixext.maxvalue - 1);
    // Resets to 0 as a failed read does, so that the bad index isn't kept for later calls.
    mc->last_val = 0;
    return false;
  }
  return true;
}

GList *enum_get_values(PmfMixerOptions *options) noexcept {
  auto *track = PMF_OSS4_MIXER_ENUM(options);
  PmfOss4Mixer *mixer = track->binding->mixer;
  // The lock is not recursive, so code that already holds it calls option_list directly.
  pmf::oss4::MixerLock lock(mixer);
  return option_list(mixer, track);
}

// The names are interned: only the list's cells are the track's.
void enum_dispose(GObject *object) noexcept {
  auto *options = PMF_MIXER_OPTIONS(object);
  // Dispose can run more than once; leaving NULL behind keeps the cells from being freed twice.
  g_list_free(std::exchange(options->values, nullptr));
  G_OBJECT_CLASS(pmf_oss4_mixer_enum_parent_class)->dispose(object);
}

void enum_finalize(GObject *object) noexcept {
  // Also gives up the track's share of the control tree, which |mc| points into.
  delete PMF_OSS4_MIXER_ENUM(object)->binding;
  G_OBJECT_CLASS(pmf_oss4_mixer_enum_parent_class)->finalize(object);
}

}  // namespace

static void pmf_oss4_mixer_enum_class_init(PmfOss4MixerEnumClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = enum_dispose;
  G_OBJECT_CLASS(klass)->finalize = enum_finalize;
  PMF_MIXER_OPTIONS_CLASS(klass)->get_values = enum_get_values;
}

static void pmf_oss4_mixer_enum_init(PmfOss4MixerEnum *track) {
  track->need_update = TRUE;
}

namespace pmf::oss4 {

// Makes the track for |mc|, or returns NULL when its value can't be read. Sharing ownership of
// |tree| keeps |mc| valid for as long as the track exists, even after the mixer has moved on to a
// new tree.
PmfMixerTrack *enum_new(PmfOss4Mixer *mixer, PmfOss4MixerControl *mc,
                        std::shared_ptr<MixerControls> tree) {
  auto *track = static_cast<PmfOss4MixerEnum *>(new_track(PMF_TYPE_OSS4_MIXER_ENUM, mc));
  // Must precede option_list, which reaches the control through the binding.
  track->binding = new TrackBinding{mixer, mc, std::move(tree)};
  option_list(mixer, track);
  if (!read_current_value(mixer, mc)) {
    PMF_WARNING_OBJECT(mixer, "failed to read current value, returning NULL");
    g_object_unref(track);
    return nullptr;
  }
  const gchar *name = current_value(mc);
  PMF_LOG_OBJECT(mixer, "current value: %d (%s)", mc->last_val, name ? name : "(NULL)");
  return PMF_MIXER_TRACK(track);
}

bool enum_set_option(PmfOss4Mixer *mixer, PmfOss4MixerEnum *track, const gchar *option) {
  PmfOss4MixerControl *mc = track->binding->mc;
  // Looks the name up without interning it. A string that was never interned can't be among the
  // control's names, and NULL gives 0 as well.
  const GQuark quark = g_quark_try_string(option);
  if (quark == 0) {
    PMF_WARNING_OBJECT(mixer, "unknown option '%s'", option);
    return false;
  }
  // The index is the driver's value, not the position in the option list. With names a, b, c and b
  // unavailable, the list shows a and c, yet choosing c writes 2.
  int index = -1;
  for (int i = 0; i < value_count(mc) && index < 0; i++)
    if (mc->enum_vals[std::size_t(i)] == quark)
      index = i;
  if (index < 0) {
    PMF_WARNING_OBJECT(mixer, "option '%s' is not valid for this control", option);
    return false;
  }
  PMF_LOG_OBJECT(mixer, "option '%s' = %d", option, index);
  if (!value_present(mc, index)) {
    PMF_WARNING_OBJECT(mixer, "option '%s' is not selectable currently", option);
    return false;
  }
  if (!set_control_val(mixer, mc, index)) {
    PMF_WARNING_OBJECT(mixer, "could not set option '%s' (%d)", option, index);
    return false;
  }
  // Refreshes last_val with what the driver made of the request; success is judged by the write
  // alone.
  read_current_value(mixer, mc);
  return true;
}

const gchar *enum_get_option(PmfOss4Mixer *mixer, PmfOss4MixerEnum *track) {
  PmfOss4MixerControl *mc = track->binding->mc;
  if (!read_current_value(mixer, mc)) {
    PMF_WARNING_OBJECT(mixer, "failed to read current value");
    return nullptr;
  }
  const gchar *name = current_value(mc);
  PMF_LOG_OBJECT(mixer, "%s (%d)", name ? name : "(NULL)", mc->last_val);
  return name;
}

// Turns the watch thread's marks into notices. The list notice goes before the value notice, so
// that a receiver can fetch the new options before it is told which one is current; a changed list
// announces the value too.
void enum_collect_changes(PmfOss4Mixer *, PmfOss4MixerEnum *track,
                          std::vector<MixerNotice> &notices) {
  PmfOss4MixerControl *mc = track->binding->mc;
  if (!mc->changed && !mc->list_changed)
    return;
  PmfMixerTrack *t = PMF_MIXER_TRACK(track);
  if (mc->list_changed) {
    // The cached options are built again from the new list on the next request.
    track->need_update = TRUE;
    add_notice(notices, MixerNotice::Kind::kOptionsList, t);
  }
  if (const gchar *name = current_value(mc))
    add_notice(notices, MixerNotice::Kind::kOption, t).option = name;
}

}  // namespace pmf::oss4
