// PmfGConfVideoSink: the video sink configured in GConf.

#include "plugins-oskel/ext/gconf/pmfgconfvideosink.h"

#include "plugins-oskel/ext/gconf/gconfelement.h"

// Keeps a video sink in step with one GConf key, which is fixed for the type, so there is no
// property to choose it. A key notification and a state change both end in the shared pmf::gconf
// code, which is given the role table and uses its callbacks to work on this element. The watch
// set up in init is ended in dispose, ahead of finalize.
G_DEFINE_TYPE(PmfGConfVideoSink, pmf_gconf_video_sink, PMF_TYPE_SWITCH_SINK)

namespace {

const gchar *key(PmfElement *) {
  return "default/videosink";
}

// The configured element, read from the key again, else the fallback.
PmfElement *render(const gchar *) {
  return pmf_gconf_get_default_video_sink();
}

// Addresses are handed out, not values, so the shared code can store into the instance; they hold
// only as long as the element lives.
pmf::gconf::Fields fields(PmfElement *element) {
  auto *self = PMF_GCONF_VIDEO_SINK(element);
  return {&self->client, &self->notify_id, &self->gconf_str};
}

gboolean set_child(PmfElement *element, PmfElement *child) {
  return pmf_switch_sink_set_child(PMF_SWITCH_SINK(element), child);
}

const pmf::gconf::Role role = {
    .key = key,
    .render = render,
    .log_strings = true,
    .unchanged = "GConf key was updated, but it didn't change. Ignoring",
    .error_text = "Failed to render video sink from GConf",
    .done = "done changing gconf video sink",
    .set_child = set_child,
    .fields = fields,
};

// cb_toggle_element: the key changed. Default main context.
void cb_toggle_element(GConfClient *, guint, GConfEntry *, gpointer element) noexcept {
  pmf::gconf::change_child(PMF_ELEMENT(element), role);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent class goes along as an argument because G_DEFINE_TYPE makes its pointer static to
  // this source file.
  return pmf::gconf::change_state(element, role,
                                  PMF_ELEMENT_CLASS(pmf_gconf_video_sink_parent_class), transition);
}

void dispose(GObject *object) noexcept {
  // The notification callback works on the element itself, so the watch has to end while the
  // element is still whole.
  pmf::gconf::unwatch(role, PMF_ELEMENT(object));
  G_OBJECT_CLASS(pmf_gconf_video_sink_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  pmf::gconf::finalize(role, PMF_ELEMENT(object));
  G_OBJECT_CLASS(pmf_gconf_video_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_gconf_video_sink_class_init(PmfGConfVideoSinkClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "GConf video sink", "Sink/Video",
                                       "Video sink embedding the GConf-settings for video output",
                                       "Plumora developers <plumora-devel@lists.plumora.org>");
}

static void pmf_gconf_video_sink_init(PmfGConfVideoSink *self) {
  pmf::gconf::watch_key(PMF_ELEMENT(self), role, PMF_GCONF_DIR "/default/videosink",
                        cb_toggle_element);
}
