// PmfGConfVideoSrc: the video source configured in GConf.

#include "plugins-oskel/ext/gconf/pmfgconfvideosrc.h"

#include "plugins-oskel/ext/gconf/gconfelement.h"

// Keeps a video source in step with one GConf key by joining a switch source to the shared
// pmf::gconf code. Init starts the watch, and from then on key notifications and state changes are
// passed on with the role table, whose callbacks name the key, make the source and install it.
// Dispose ends the watch, and finalize passes the element on once more before chaining up.
G_DEFINE_TYPE(PmfGConfVideoSrc, pmf_gconf_video_src, PMF_TYPE_SWITCH_SRC)

namespace {

const gchar *key(PmfElement *) {
  return "default/videosrc";
}

// The configured element, read from the key again, else the fallback.
PmfElement *render(const gchar *) {
  // Because the argument goes unused, a caller can't choose the source by passing another
  // description; only the stored key counts, then the fallback.
  return pmf_gconf_get_default_video_src();
}

pmf::gconf::Fields fields(PmfElement *element) {
  auto *self = PMF_GCONF_VIDEO_SRC(element);
  return {&self->client, &self->notify_id, &self->gconf_str};
}

// Adapts the table's generic element signature to the switch source's own call; the cast holds
// because this type derives from PmfSwitchSrc.
gboolean set_child(PmfElement *element, PmfElement *child) {
  return pmf_switch_src_set_child(PMF_SWITCH_SRC(element), child);
}

const pmf::gconf::Role role = {
    .key = key,
    .render = render,
    .log_strings = false,
    .unchanged = "GConf key was updated, but it didn't change",
    .error_text = "Failed to render video src from GConf",
    .done = "done changing gconf video src",
    .set_child = set_child,
    .fields = fields,
};

// cb_toggle_element: the key changed. Default main context.
void cb_toggle_element(GConfClient *, guint, GConfEntry *, gpointer element) noexcept {
  pmf::gconf::change_child(PMF_ELEMENT(element), role);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  return pmf::gconf::change_state(element, role,
                                  PMF_ELEMENT_CLASS(pmf_gconf_video_src_parent_class), transition);
}

void dispose(GObject *object) noexcept {
  pmf::gconf::unwatch(role, PMF_ELEMENT(object));
  G_OBJECT_CLASS(pmf_gconf_video_src_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  // Runs before the parent's finalize, while the fields the role table points to are still there.
  pmf::gconf::finalize(role, PMF_ELEMENT(object));
  G_OBJECT_CLASS(pmf_gconf_video_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_gconf_video_src_class_init(PmfGConfVideoSrcClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "GConf video source",
                                       "Source/Video",
                                       "Video source embedding the GConf-settings for video input",
                                       "Plumora developers <plumora-devel@lists.plumora.org>");
}

static void pmf_gconf_video_src_init(PmfGConfVideoSrc *self) {
  pmf::gconf::watch_key(PMF_ELEMENT(self), role, PMF_GCONF_DIR "/default/videosrc",
                        cb_toggle_element);
}
