// PmfPlayBin: "playbin" on the machinery of "playbin2".

#include "plugins-vellam/pmf/playback/pmfplaybin.h"

G_DEFINE_TYPE(PmfPlayBin, pmf_play_bin, PMF_TYPE_PLAY_BIN2)

namespace {

enum { PROP_0, PROP_STREAM_INFO };

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_STREAM_INFO:
      // The call returns a new array that the caller owns; g_value_take_boxed passes that
      // ownership to |value|, so nothing is copied or freed here.
      g_value_take_boxed(value, pmf_play_bin2_get_stream_info(PMF_PLAY_BIN2(object)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_play_bin_class_init(PmfPlayBinClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  // GObject sends a property to the class that installed it, so this getter serves "stream-info"
  // alone: "uri" and the sinks still go to PmfPlayBin2, although its ids overlap with these.
  gobject_class->get_property = get_property;
  g_object_class_install_property(
      gobject_class, PROP_STREAM_INFO,
      g_param_spec_boxed("stream-info", "Stream info",
                         "List of PmfStreamInfo objects of the current URI's streams",
                         G_TYPE_PTR_ARRAY,
                         static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Player Bin", "Generic/Bin/Player",
                                       "Autoplug and play media from an uri", "Plumora developers");
}

static void pmf_play_bin_init(PmfPlayBin *) {}

gboolean pmf_play_bin_plugin_init(PmfPlugin *plugin) {
  // The category belongs to PmfPlayBin2, so both players log under "playbin2".
  PMF_DEBUG_CATEGORY_INIT(pmf_play_bin2_debug, "playbin2", 0, "play bin");
  return pmf_element_register(plugin, "playbin", PMF_RANK_NONE, PMF_TYPE_PLAY_BIN);
}
