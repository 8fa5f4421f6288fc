// The mixer track: label, flags, channels and volume range of one mixer control.

#include <pmf/interfaces/mixertrack.h>

#include <pmf/cxx/enumtype.h>

// Registers the GObject type behind a mixer track and the flags type its "flags" property uses.
// Only "untranslated-label" and "index" arrive through set_property, and only while the object is
// being built. The element that creates the track writes the label, flags, channel count and
// volume range straight into the struct, and get_property reads them from there. Such direct
// writes emit no notify signal.
GType pmf_mixer_track_flags_get_type(void) {
  // The table is passed without a length, so the all-zero entry marks its end.
  // PMF_MIXER_TRACK_NONE, being 0, therefore gets no entry.
  static const GFlagsValue values[] = {
      {PMF_MIXER_TRACK_INPUT, "PMF_MIXER_TRACK_INPUT", "input"},
      {PMF_MIXER_TRACK_OUTPUT, "PMF_MIXER_TRACK_OUTPUT", "output"},
      {PMF_MIXER_TRACK_MUTE, "PMF_MIXER_TRACK_MUTE", "mute"},
      {PMF_MIXER_TRACK_RECORD, "PMF_MIXER_TRACK_RECORD", "record"},
      {PMF_MIXER_TRACK_MASTER, "PMF_MIXER_TRACK_MASTER", "master"},
      {PMF_MIXER_TRACK_SOFTWARE, "PMF_MIXER_TRACK_SOFTWARE", "software"},
      {PMF_MIXER_TRACK_NO_RECORD, "PMF_MIXER_TRACK_NO_RECORD", "no-record"},
      {PMF_MIXER_TRACK_NO_MUTE, "PMF_MIXER_TRACK_NO_MUTE", "no-mute"},
      {PMF_MIXER_TRACK_WHITELIST, "PMF_MIXER_TRACK_WHITELIST", "whitelist"},
      {PMF_MIXER_TRACK_READONLY, "PMF_MIXER_TRACK_READONLY", "readonly"},
      {PMF_MIXER_TRACK_WRITEONLY, "PMF_MIXER_TRACK_WRITEONLY", "writeonly"},
      {0, nullptr, nullptr}};
  static gsize type = 0;
  return pmf::register_flags_once(&type, "PmfMixerTrackFlags", values);
}

// The macro declares pmf_mixer_track_init and pmf_mixer_track_class_init as file-level statics, so
// both must be defined outside the unnamed namespace. It also supplies
// pmf_mixer_track_parent_class, which dispose uses.
G_DEFINE_TYPE(PmfMixerTrack, pmf_mixer_track, G_TYPE_OBJECT)

namespace {

// GObject reserves property id 0, so PROP_0 takes that place and the real ids start at 1.
enum {
  PROP_0,
  PROP_LABEL,
  PROP_UNTRANSLATED_LABEL,
  PROP_INDEX,
  PROP_FLAGS,
  PROP_NUM_CHANNELS,
  PROP_MIN_VOLUME,
  PROP_MAX_VOLUME
};

// Handles just the two writable properties. GObject refuses writes to the read-only ones before
// they get here.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfMixerTrack *track = PMF_MIXER_TRACK(object);
  switch (prop_id) {
    case PROP_UNTRANSLATED_LABEL:
      // The field is still NULL from pmf_mixer_track_init when construction sets it, and g_free
      // accepts NULL.
      g_free(track->untranslated_label);
      track->untranslated_label = g_value_dup_string(value);
      break;
    case PROP_INDEX:
      track->index = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Strings are copied into the value, so a caller's result outlives a later change of the track.
// After dispose both labels read as NULL.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfMixerTrack *track = PMF_MIXER_TRACK(object);
  switch (prop_id) {
    case PROP_LABEL:
      g_value_set_string(value, track->label);
      break;
    case PROP_UNTRANSLATED_LABEL:
      g_value_set_string(value, track->untranslated_label);
      break;
    case PROP_INDEX:
      g_value_set_uint(value, track->index);
      break;
    case PROP_FLAGS:
      g_value_set_flags(value, track->flags);
      break;
    case PROP_NUM_CHANNELS:
      g_value_set_int(value, track->num_channels);
      break;
    case PROP_MIN_VOLUME:
      g_value_set_int(value, track->min_volume);
      break;
    case PROP_MAX_VOLUME:
      g_value_set_int(value, track->max_volume);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Dispose can run more than once; g_clear_pointer leaves NULL behind, so a second run frees
// nothing. The label is released with g_free, so creators must allocate it with GLib, for example
// with g_strdup.
void dispose(GObject *object) noexcept {
  PmfMixerTrack *track = PMF_MIXER_TRACK(object);
  g_clear_pointer(&track->label, g_free);
  g_clear_pointer(&track->untranslated_label, g_free);
  G_OBJECT_CLASS(pmf_mixer_track_parent_class)->dispose(object);
}

// The full int range is allowed because each mixer has its own limits. G_PARAM_STATIC_STRINGS
// makes the spec keep these pointers without copying, so pass string literals.
GParamSpec *read_only_int(const gchar *name, const gchar *nick, const gchar *blurb) {
  return g_param_spec_int(name, nick, blurb, G_MININT, G_MAXINT, 0,
                          GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
}

}  // namespace

// The accessors go in before the properties, since GObject refuses to install a readable or
// writable property on a class that lacks the matching function.
static void pmf_mixer_track_class_init(PmfMixerTrackClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;

  auto read_only = GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  // Construct-only properties are set for every new track, with the defaults NULL and 0 when the
  // creator leaves them out.
  auto construct_only =
      GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, PROP_LABEL,
                                  g_param_spec_string("label", "Track label",
                                                      "The label assigned to the track (may be "
                                                      "translated)",
                                                      nullptr, read_only));
  g_object_class_install_property(
      gobject_class, PROP_UNTRANSLATED_LABEL,
      g_param_spec_string("untranslated-label", "Untranslated track label",
                          "The untranslated label assigned to the track", nullptr, construct_only));
  g_object_class_install_property(
      gobject_class, PROP_INDEX,
      g_param_spec_uint("index", "Index", "Track index among the tracks of the same label", 0,
                        G_MAXUINT, 0, construct_only));
  g_object_class_install_property(
      gobject_class, PROP_FLAGS,
      g_param_spec_flags("flags", "Flags", "Flags assigned to the track",
                         PMF_TYPE_MIXER_TRACK_FLAGS, PMF_MIXER_TRACK_NONE, read_only));
  g_object_class_install_property(
      gobject_class, PROP_NUM_CHANNELS,
      read_only_int("num-channels", "Number of channels", "The number of channels of the track"));
  g_object_class_install_property(
      gobject_class, PROP_MIN_VOLUME,
      read_only_int("min-volume", "Minimum volume", "The lowest volume of the track"));
  g_object_class_install_property(
      gobject_class, PROP_MAX_VOLUME,
      read_only_int("max-volume", "Maximum volume", "The highest volume of the track"));
}

// Runs before the construct properties are set, so it must not rely on the untranslated label or
// index. Minimum and maximum both stay 0, an empty range, until the creator fills them in.
static void pmf_mixer_track_init(PmfMixerTrack *track) {
  track->label = nullptr;
  track->flags = PMF_MIXER_TRACK_NONE;
  track->num_channels = 0;
  track->min_volume = 0;
  track->max_volume = 0;
  track->untranslated_label = nullptr;
  track->index = 0;
}
