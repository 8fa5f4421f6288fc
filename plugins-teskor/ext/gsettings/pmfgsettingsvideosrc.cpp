// PmfGSettingsVideoSrc: the video src configured by GSettings.

#include "plugins-teskor/ext/gsettings/pmfgsettingsvideosrc.h"

#include "plugins-teskor/ext/gsettings/gsettingselement.h"

// Binds the shared GSettings code to a source switch bin that follows the single key "videosrc".
// State changes, set-up and finalize go to the shared functions together with the constant role,
// which tells them the key and how to reach this type's fields. The rebuilt child comes back
// through set_child, which uses the source variant of the switch bin.
#define PMF_CAT_DEFAULT pmf_gsettings_debug

G_DEFINE_TYPE(PmfGSettingsVideoSrc, pmf_gsettings_video_src, PMF_TYPE_SWITCH_SRC)

namespace {

bool concerns(const gchar *key) {
  return g_strcmp0(key, "videosrc") == 0;
}

// The null in fifth place is the profile pointer: this type has no profile, which goes with the
// fixed key and null profile_keys in role. The order must match the members of Fields.
pmf::gsettings::Fields fields(PmfElement *element) {
  auto *self = PMF_GSETTINGS_VIDEO_SRC(element);
  return {&self->settings, &self->context,       &self->loop,        &self->changed_id,
          nullptr,         &self->gsettings_str, &self->change_lock, &self->thread};
}

gboolean set_child(PmfElement *element, PmfElement *child) {
  return pmf_switch_src_set_child(PMF_SWITCH_SRC(element), child);
}

const pmf::gsettings::Role role = {
    .key = "videosrc",
    .profile_keys = nullptr,
    .concerns = concerns,
    .render_error = "Failed to render video src from GSettings",
    .set_child = set_child,
    .fields = fields,
};

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent class goes along because the shared function chains up itself; chaining here as
  // well would run the parent's transition twice.
  return pmf::gsettings::change_state(
      element, role, PMF_ELEMENT_CLASS(pmf_gsettings_video_src_parent_class), transition);
}

void finalize(GObject *object) noexcept {
  pmf::gsettings::finalize(PMF_ELEMENT(object), role);
  G_OBJECT_CLASS(pmf_gsettings_video_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_gsettings_video_src_class_init(PmfGSettingsVideoSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = finalize;
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "GSettings video src", "Src/Video",
      "Video src embedding the GSettings preferences for video input",
      "Plumora developers <plumora-devel@lists.plumora.org>");
}

static void pmf_gsettings_video_src_init(PmfGSettingsVideoSrc *self) {
  pmf::gsettings::init(PMF_ELEMENT(self), role);
}
