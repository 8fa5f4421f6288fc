// PmfCDAudio: an audio CD played by the drive.

#include "plugins-teskor/ext/cdaudio/pmfcdaudio.h"

#include <pmf/cxx/ref.h>

#include <utility>

namespace {

// Turns element state changes into libcdaudio calls on one drive handle, cd_desc, which
// change_state opens on READY to PAUSED and gives up on PAUSED to READY. Seeks and queries work on
// that handle too and treat -1 as no drive. The disc status in info is shared: change_state fills
// it first, then query refreshes it when the timer says it is old and answers from it. Properties
// and the URI are plain stored values, of which device is read at the next opening of the drive.
PmfDebugCategory *cdaudio_debug = nullptr;
#define PMF_CAT_DEFAULT cdaudio_debug

// Property ids, and the order the properties are installed in.
enum { PROP_0, PROP_DEVICE, PROP_VOLUME_FR, PROP_VOLUME_FL, PROP_VOLUME_BR, PROP_VOLUME_BL };

// LAST_SIGNAL is the count of signals and sizes the array below, so a new signal id goes before
// it.
enum { TRACK_CHANGE, LAST_SIGNAL };
guint signals[LAST_SIGNAL];

// The ids are handed out at run time by pmf_format_register in class init, so they cannot be
// constants or case labels. query compares against track_format to answer in tracks instead of
// time.
PmfFormat track_format = PMF_FORMAT_UNDEFINED;
PmfFormat sector_format = PMF_FORMAT_UNDEFINED;

// Declared ahead because the type definition below names it, while its body needs the PMF_CDAUDIO
// cast and comes later.
void uri_handler_init(gpointer g_iface, gpointer) noexcept;

}  // namespace

// Stays outside the unnamed namespace because the header declares pmf_cdaudio_get_type for other
// sources. It also creates pmf_cdaudio_parent_class, through which change_state and finalize chain
// up.
G_DEFINE_TYPE_WITH_CODE(PmfCDAudio, pmf_cdaudio, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, uri_handler_init))

namespace {

// Nanoseconds in a second: the factor between TIME positions and the disc's minutes and seconds.
constexpr gint64 kSecond = 1000000000;

// Returns a reference so that the setter and the getter share one mapping from id to field. The
// default branch stands for PROP_VOLUME_BL: call this with the four volume ids alone, since
// another id would silently reach the back left value.
int &volume_slot(PmfCDAudio *self, guint prop_id) {
  switch (prop_id) {
    case PROP_VOLUME_FR:
      return self->volume.vol_front.right;
    case PROP_VOLUME_FL:
      return self->volume.vol_front.left;
    case PROP_VOLUME_BR:
      return self->volume.vol_back.right;
    default:
      return self->volume.vol_back.left;
  }
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfCDAudio *self = PMF_CDAUDIO(object);
  switch (prop_id) {
    case PROP_DEVICE:
      // The new string is duplicated before the old one is freed, so setting the property from the
      // element's own string works. A drive that is already open stays open; the name counts from
      // the next READY to PAUSED.
      g_free(std::exchange(self->device, g_value_dup_string(value)));
      break;
    case PROP_VOLUME_FR:
    case PROP_VOLUME_FL:
    case PROP_VOLUME_BR:
    case PROP_VOLUME_BL:
      volume_slot(self, prop_id) = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfCDAudio *self = PMF_CDAUDIO(object);
  switch (prop_id) {
    case PROP_DEVICE:
      g_value_set_string(value, self->device);
      break;
    case PROP_VOLUME_FR:
    case PROP_VOLUME_FL:
    case PROP_VOLUME_BR:
    case PROP_VOLUME_BL:
      g_value_set_int(value, volume_slot(self, prop_id));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Posts the drive's refusal of a step; the transition fails.
PmfStateChangeReturn drive_error(PmfCDAudio *self, const gchar *what, int result) {
  PMF_ELEMENT_ERROR(self, LIBRARY, INIT,
                    ("Could not %s CD device %s. (%d)", what, self->device, result), (nullptr));
  return PMF_STATE_CHANGE_FAILURE;
}

void debug_tracks(PmfCDAudio *self) {
  // The track count comes from the disc status, so it is also capped at MAX_TRACKS to keep the
  // index inside disc_track. Index 0 is logged as track 1.
  for (int i = 0; i < self->info.disc_total_tracks && i < MAX_TRACKS; ++i) {
    const struct track_info &track = self->info.disc_track[i];
    PMF_DEBUG_OBJECT(self, "track %d: %02d:%02d.%02d, %s", i + 1, track.track_length.minutes,
                     track.track_length.seconds, track.track_length.frames,
                     track.track_type == CDAUDIO_TRACK_AUDIO ? "audio" : "data");
  }
}

// Upward steps touch the drive before the parent class runs and downward steps after it, so the
// drive is ready before the element goes up and is released once the parent has come down. A drive
// failure on the way up returns before the parent is called.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfCDAudio *self = PMF_CDAUDIO(element);
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED: {
      self->cd_desc = cd_init_device(self->device);
      if (self->cd_desc < 0) {
        // The negative result is kept for the message, and the field goes back to -1, the one
        // value that means closed.
        const int result = self->cd_desc;
        self->cd_desc = -1;
        PMF_ELEMENT_ERROR(self, LIBRARY, INIT,
                          ("Could not init CD device %s. (%d)", self->device, result), (nullptr));
        return PMF_STATE_CHANGE_FAILURE;
      }
      // cd_close shuts the tray and leaves the handle open; cd_finish is what gives the handle up.
      // The tray has to be in before the status can be read.
      if (const int result = cd_close(self->cd_desc); result < 0) {
        PMF_ELEMENT_ERROR(self, LIBRARY, INIT,
                          ("Could not close CD tray for device %s. (%d)", self->device, result),
                          (nullptr));
        return PMF_STATE_CHANGE_FAILURE;
      }
      // An unreadable status is only a warning: the transition goes on, with info and discid left
      // as they were.
      if (cd_stat(self->cd_desc, &self->info) < 0) {
        PMF_ELEMENT_WARNING(self, LIBRARY, INIT, ("Could not retrieve CD track info."), (nullptr));
      } else {
        debug_tracks(self);
        self->discid = gulong(cddb_discid(self->cd_desc));
        PMF_DEBUG_OBJECT(self, "discid %08lx", self->discid);
      }
      // A newly opened drive has nothing to resume, so the first PLAYING starts at track 1.
      self->was_playing = FALSE;
      break;
    }
    case PMF_STATE_CHANGE_PAUSED_TO_PLAYING: {
      // was_playing stays TRUE through a pause, so PLAYING, PAUSED, PLAYING gives cd_play,
      // cd_pause, cd_resume. Going down to READY and up again clears it, and the disc starts over.
      const int result = self->was_playing ? cd_resume(self->cd_desc) : cd_play(self->cd_desc, 1);
      if (result < 0)
        return drive_error(self, "play", result);
      self->was_playing = TRUE;
      g_timer_start(self->timer);
      break;
    }
    default:
      break;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_cdaudio_parent_class)->change_state(element, transition);
  switch (transition) {
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED: {
      const int result = cd_pause(self->cd_desc);
      if (result < 0)
        return drive_error(self, "pause", result);
      // Stopping freezes the elapsed time that query compares, until the next g_timer_start.
      g_timer_stop(self->timer);
      break;
    }
    case PMF_STATE_CHANGE_PAUSED_TO_READY: {
      if (const int result = cd_stop(self->cd_desc); result < 0)
        return drive_error(self, "stop", result);
      // The field is -1 before the result is known, so even a failed cd_finish leaves no handle
      // for a later seek or query to use.
      const int result = cd_finish(std::exchange(self->cd_desc, -1));
      if (result < 0)
        return drive_error(self, "finish", result);
      break;
    }
    default:
      break;
  }
  return ret;
}

gboolean send_event(PmfElement *element, PmfEvent *event) noexcept {
  PmfCDAudio *self = PMF_CDAUDIO(element);
  // Takes over the caller's reference, so the event is released on each return below, refused or
  // not.
  pmf::MiniObjectRef<PmfEvent> owned(pmf::kAdopt, event);
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK)
    return FALSE;
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format != PMF_FORMAT_TIME) {
    PMF_DEBUG_OBJECT(self, "only seek in TIME is supported");
    return FALSE;
  }
  if (rate != 1.0) {
    PMF_DEBUG_OBJECT(self, "only seek with 1.0 rate is supported");
    return FALSE;
  }
  if (start_type != PMF_SEEK_TYPE_SET) {
    PMF_DEBUG_OBJECT(self, "only seek SET is supported");
    return FALSE;
  }
  // Track 1 from the start position in whole seconds. libcdaudio's cd_play_pos would take the
  // seconds times 60 as the second count: the position is given to cd_playctl directly.
  const gint64 seconds = start / kSecond;
  // The fraction of a second is dropped and the frame is 0: a start of 125500000000 gives 125
  // seconds, so minute 2, second 5. The range test in the next statement runs before the drive is
  // given this position.
  struct disc_timeval position = {int(seconds / 60), int(seconds % 60), 0};
  if (self->cd_desc < 0 || seconds < 0 || seconds > G_MAXINT ||
      cd_playctl(self->cd_desc, PLAY_START_POSITION, 1, &position) < 0) {
    PMF_DEBUG_OBJECT(self, "seek failed");
    return FALSE;
  }
  return TRUE;
}

const PmfQueryType *get_query_types(PmfElement *) noexcept {
  // The list ends with a zero entry and is static because the caller gets a pointer to it.
  static const PmfQueryType types[] = {PMF_QUERY_DURATION, PMF_QUERY_POSITION, PmfQueryType(0)};
  return types;
}

gboolean query(PmfElement *element, PmfQuery *query) noexcept {
  PmfCDAudio *self = PMF_CDAUDIO(element);
  PMF_DEBUG_OBJECT(self, "handling %s query", pmf_query_type_get_name(PMF_QUERY_TYPE(query)));
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_POSITION && PMF_QUERY_TYPE(query) != PMF_QUERY_DURATION)
    return FALSE;
  // micros receives just the fractional part of the elapsed time, hence the separate test for more
  // than a second. At 0.0005 s it is 500 and the stored status is reused; at 0.002 s it is 2000
  // and the drive is asked again. This spares the drive when position and duration are queried
  // back to back.
  gulong micros = 0;
  const gdouble elapsed = g_timer_elapsed(self->timer, &micros);
  if (self->cd_desc >= 0 && (elapsed > 1.0 || micros > 1000)) {
    // A failed read does not fail the query, which then answers from info. The timer restarts
    // either way, so a failing drive is not asked again at once.
    if (cd_stat(self->cd_desc, &self->info) < 0)
      PMF_DEBUG_OBJECT(self, "could not read the disc status");
    g_timer_start(self->timer);
  }
  PmfFormat format;
  // Both branches answer in TIME or in tracks and refuse other formats. Times are whole seconds
  // without the frames: 3 minutes 25 seconds gives 205 * kSecond, and the gint64 cast keeps that
  // product out of 32-bit arithmetic.
  if (PMF_QUERY_TYPE(query) == PMF_QUERY_POSITION) {
    pmf_query_parse_position(query, &format, nullptr);
    if (format == PMF_FORMAT_TIME)
      pmf_query_set_position(
          query, format,
          (gint64(self->info.disc_time.minutes) * 60 + self->info.disc_time.seconds) * kSecond);
    else if (format == track_format)
      pmf_query_set_position(query, format, self->info.disc_current_track);
    else
      return FALSE;
  } else {
    pmf_query_parse_duration(query, &format, nullptr);
    if (format == PMF_FORMAT_TIME)
      pmf_query_set_duration(
          query, format,
          (gint64(self->info.disc_length.minutes) * 60 + self->info.disc_length.seconds) * kSecond);
    else if (format == track_format)
      pmf_query_set_duration(query, format, self->info.disc_total_tracks);
    else
      return FALSE;
  }
  return TRUE;
}

// Frees what init and the setters allocated. The parent's finalize comes last because the instance
// is not to be touched after it.
void finalize(GObject *object) noexcept {
  PmfCDAudio *self = PMF_CDAUDIO(object);
  g_timer_destroy(self->timer);
  g_free(self->device);
  g_free(self->uri);
  G_OBJECT_CLASS(pmf_cdaudio_parent_class)->finalize(object);
}

void uri_handler_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = []() noexcept { return PMF_URI_SRC; };
  iface->get_protocols = []() noexcept {
    // Static and ended by a null pointer, since the caller receives the array itself and finds its
    // end that way.
    static const gchar *protocols[] = {"cd", nullptr};
    return const_cast<gchar **>(protocols);
  };
  iface->get_uri = [](PmfURIHandler *handler) noexcept -> const gchar * {
    return PMF_CDAUDIO(handler)->uri;
  };
  // Any location on a "cd" URI: the drive is always "device".
  iface->set_uri = [](PmfURIHandler *handler, const gchar *uri) noexcept -> gboolean {
    pmf::GCharPtr protocol(pmf_uri_get_protocol(uri));
    if (g_strcmp0(protocol.get(), "cd") != 0)
      return FALSE;
    pmf::GCharPtr location(pmf_uri_get_location(uri));
    // The copy is made before the old URI is freed, so passing back the string from get_uri works.
    // A refused URI leaves the stored one in place.
    g_free(std::exchange(PMF_CDAUDIO(handler)->uri, g_strdup(uri)));
    return TRUE;
  };
}

}  // namespace

static void pmf_cdaudio_class_init(PmfCDAudioClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(cdaudio_debug, "cdaudio", 0, "CDAudio Element");
  track_format = pmf_format_register("track", "CD track");
  sector_format = pmf_format_register("sector", "CD sector");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  // These are not construct properties, so the defaults in the specs are not applied to a new
  // element; pmf_cdaudio_init has to set matching volumes itself.
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_DEVICE,
      g_param_spec_string("device", "Device", "CDROM device", nullptr, flags));
  g_object_class_install_property(
      gobject_class, PROP_VOLUME_FL,
      g_param_spec_int("volume-fl", "Volume fl", "Front left volume", 0, 255, 255, flags));
  g_object_class_install_property(
      gobject_class, PROP_VOLUME_FR,
      g_param_spec_int("volume-fr", "Volume fr", "Front right volume", 0, 255, 255, flags));
  g_object_class_install_property(
      gobject_class, PROP_VOLUME_BL,
      g_param_spec_int("volume-bl", "Volume bl", "Back left volume", 0, 255, 255, flags));
  g_object_class_install_property(
      gobject_class, PROP_VOLUME_BR,
      g_param_spec_int("volume-br", "Volume br", "Back right volume", 0, 255, 255, flags));
  signals[TRACK_CHANGE] = g_signal_new("track-change", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                                       G_STRUCT_OFFSET(PmfCDAudioClass, track_change), nullptr,
                                       nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_INT);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  element_class->send_event = send_event;
  element_class->get_query_types = get_query_types;
  element_class->query = query;
  pmf_element_class_set_details_simple(element_class, "CD player", "Generic/Bin",
                                       "Play CD audio through the CD Drive",
                                       "Plumora developers <plumora-devel@lists.plumora.org>");
}

static void pmf_cdaudio_init(PmfCDAudio *self) {
  self->device = g_strdup("/dev/cdrom");
  // Needed because instances start zeroed, and 0 would pass the cd_desc >= 0 tests as an open
  // drive.
  self->cd_desc = -1;
  self->was_playing = FALSE;
  self->volume.vol_front.left = self->volume.vol_front.right = 255;
  self->volume.vol_back.left = self->volume.vol_back.right = 255;
  // Created here so that query can read it in any state; g_timer_new also starts it.
  self->timer = g_timer_new();
  PMF_OBJECT_FLAG_SET(self, PMF_ELEMENT_IS_SINK);
}
