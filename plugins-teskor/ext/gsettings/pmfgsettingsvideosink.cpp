// PmfGSettingsVideoSink: the video sink configured by GSettings.

#include "plugins-teskor/ext/gsettings/pmfgsettingsvideosink.h"

#include "plugins-teskor/ext/gsettings/gsettingselement.h"

// Binds the shared GSettings code to a sink switch bin that follows the single key "videosink".
// The constant role holds that key, its filter and the callbacks, and each entry point below
// passes it on with the element. The shared code does the work, reaching the instance through
// fields and installing the child through set_child.
#define PMF_CAT_DEFAULT pmf_gsettings_debug

G_DEFINE_TYPE(PmfGSettingsVideoSink, pmf_gsettings_video_sink, PMF_TYPE_SWITCH_SINK)

namespace {

// Compares the whole name, so a change of "videosrc" is ignored. The literal has to stay equal to
// the key in role, or changes of the key read would go unnoticed.
bool concerns(const gchar *key) {
  return g_strcmp0(key, "videosink") == 0;
}

pmf::gsettings::Fields fields(PmfElement *element) {
  auto *self = PMF_GSETTINGS_VIDEO_SINK(element);
  return {&self->settings, &self->context,       &self->loop,        &self->changed_id,
          nullptr,         &self->gsettings_str, &self->change_lock, &self->thread};
}

gboolean set_child(PmfElement *element, PmfElement *child) {
  return pmf_switch_sink_set_child(PMF_SWITCH_SINK(element), child);
}

const pmf::gsettings::Role role = {
    .key = "videosink",
    .profile_keys = nullptr,
    .concerns = concerns,
    .render_error = "Failed to render video sink from GSettings",
    .set_child = set_child,
    .fields = fields,
};

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  return pmf::gsettings::change_state(
      element, role, PMF_ELEMENT_CLASS(pmf_gsettings_video_sink_parent_class), transition);
}

void finalize(GObject *object) noexcept {
  // The shared clean-up uses fields inside the instance, so it runs before the parent's finalize,
  // which ends with the object gone.
  pmf::gsettings::finalize(PMF_ELEMENT(object), role);
  G_OBJECT_CLASS(pmf_gsettings_video_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_gsettings_video_sink_class_init(PmfGSettingsVideoSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = finalize;
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "GSettings video sink", "Sink/Video",
      "Video sink embedding the GSettings preferences for video output",
      "Plumora developers <plumora-devel@lists.plumora.org>");
}

static void pmf_gsettings_video_sink_init(PmfGSettingsVideoSink *self) {
  pmf::gsettings::init(PMF_ELEMENT(self), role);
}
