// "rganalysis": ReplayGain analysis of a stream passing through.

#include "plugins-oskel/pmf/replaygain/pmfrganalysis.h"

#include "plugins-oskel/pmf/replaygain/loudness.h"
#include "plugins-oskel/pmf/replaygain/rgtags.h"

#include <pmf/cxx/lock.h>

#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_rg_analysis_debug);
// Measures the audio passing through and reports its gain and peak at end of stream, leaving the
// samples alone. setup() hands the format to the analysis, transform_ip() feeds it the buffers,
// and event() decides from incoming tags whether to skip a track and has finish_track() publish
// the result. The analysis and skip_track are used without a lock by the streaming code, while the
// property values are shared with other threads and are accessed under the object lock.
#define PMF_CAT_DEFAULT pmf_rg_analysis_debug

namespace {

#define RG_ANALYSIS_CAPS                                                                  \
  "audio/x-raw-float, width = (int) 32, endianness = (int) BYTE_ORDER, "                  \
  "channels = (int) { 1, 2 }, rate = (int) { 8000, 11025, 12000, 16000, 22050, 24000, "   \
  "32000, 44100, 48000 }; "                                                               \
  "audio/x-raw-int, width = (int) 16, depth = (int) [ 1, 16 ], signed = (boolean) true, " \
  "endianness = (int) BYTE_ORDER, channels = (int) { 1, 2 }, rate = (int) { 8000, "       \
  "11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 }"

// GObject reserves property id 0, so PROP_0 only takes up that value.
enum { PROP_0, PROP_NUM_TRACKS, PROP_FORCED, PROP_REFERENCE_LEVEL, PROP_MESSAGE };

// The loudness the analysis's gains bring a track to.
constexpr double kReferenceLevel = 89.0;

}  // namespace

// Has C++ members, so pmf_rg_analysis_init() constructs it in place and finalize() destroys it
// explicitly; GObject itself only provides and frees the memory.
struct _PmfRgAnalysisPrivate {
  // Guarded by the object lock.
  gint num_tracks = 0;
  // These initial values have to agree with the defaults in class_init: the properties are not
  // construct properties, so GObject does not apply the defaults itself.
  bool forced = true;
  double reference_level = kReferenceLevel;
  bool message = false;

  // Streaming thread: the analysis, and whether the current track is skipped (tagged already).
  pmf::replaygain::LoudnessAnalysis analysis;
  // Set by a tag event; cleared at end of stream, on a flush and on stop.
  bool skip_track = false;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfRgAnalysis, pmf_rg_analysis, PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

PmfRgAnalysisPrivate *priv_of(gpointer object) {
  return PMF_RG_ANALYSIS(object)->priv;
}

// Checks the width as well as the type, because transform_ip() picks the sample type from the type
// alone and casts the data to it. Accepting a format also restarts the current track through
// set_format().
gboolean setup(PmfAudioFilter *filter, PmfRingBufferSpec *format) noexcept {
  const bool f32 = format->type == PMF_BUFTYPE_FLOAT && format->width == 32;
  const bool s16 = format->type == PMF_BUFTYPE_LINEAR && format->width == 16;
  if (!f32 && !s16)
    return FALSE;
  return priv_of(filter)->analysis.set_format(format->rate, format->channels);
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfRgAnalysisPrivate *priv = priv_of(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  // A size of 0 means no format has been set, and the division below would fail on it. The value
  // counts as a whole frame of all channels: at 4 bytes for 16-bit stereo, a 4096-byte buffer
  // holds 1024 frames.
  if (format.bytes_per_sample <= 0) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // A skipped track is still passed on, only not measured.
  if (priv->skip_track)
    return PMF_FLOW_OK;
  const std::size_t frames = PMF_BUFFER_SIZE(buffer) / static_cast<guint>(format.bytes_per_sample);
  if (format.type == PMF_BUFTYPE_FLOAT)
    priv->analysis.feed(reinterpret_cast<const float *>(PMF_BUFFER_DATA(buffer)), frames, 1.0);
  else
    priv->analysis.feed(reinterpret_cast<const short *>(PMF_BUFFER_DATA(buffer)), frames, 32768.0);
  return PMF_FLOW_OK;
}

// Whether |tags| carry what this track's analysis would give. Streaming thread.
bool already_tagged(PmfRgAnalysis *self, const PmfTagList *tags) {
  bool forced, album;
  {
    // Both values are copied in one locked step, so they belong together and the tag lookups run
    // without the lock.
    MutexGuard guard(pmf::object_lock(self));
    forced = self->priv->forced;
    album = self->priv->num_tracks > 0;
  }
  if (forced)
    return false;
  double value;
  // The value itself is not used; only the presence of both gain and peak counts.
  const bool track = pmf_tag_list_get_double(tags, PMF_TAG_TRACK_GAIN, &value) &&
                     pmf_tag_list_get_double(tags, PMF_TAG_TRACK_PEAK, &value);
  const bool album_tags = pmf_tag_list_get_double(tags, PMF_TAG_ALBUM_GAIN, &value) &&
                          pmf_tag_list_get_double(tags, PMF_TAG_ALBUM_PEAK, &value);
  // With num-tracks at 0 the track's own pair is enough; with 3 the album's pair has to be there
  // too.
  return track && (!album || album_tags);
}

// Sends the track's result (and the album's after its last track) downstream and to the bus.
// Streaming thread, at end of stream.
void finish_track(PmfRgAnalysis *self) {
  PmfRgAnalysisPrivate *priv = self->priv;
  pmf::replaygain::GainResult track{};
  if (priv->skip_track || !priv->analysis.track_result(&track)) {
    PMF_DEBUG_OBJECT(self, "no result for this track");
    // Audio may have been measured before the tags that led to the skip arrived, so it is thrown
    // away here and reaches neither the next track nor the album.
    priv->analysis.reset_track();
    return;
  }
  // Has to follow track_result(), because it clears the track, and precede album_result(), so that
  // the last track counts towards the album.
  priv->analysis.end_track();
  double shift;
  bool album_done = false, message;
  {
    MutexGuard guard(pmf::object_lock(self));
    // A reference level of 83 gives a shift of -6: a measured gain of +2 dB goes out as -4 dB,
    // with 83 as the reference level tag. Peaks are not shifted.
    shift = priv->reference_level - kReferenceLevel;
    message = priv->message;
    // Going from 1 to 0 ends the album; a count already at 0 means no album is being measured and
    // stays there.
    if (priv->num_tracks > 0)
      album_done = --priv->num_tracks == 0;
  }
  // Sent after the lock is released, since a handler may read the property and get_property()
  // takes the same lock.
  g_object_notify(G_OBJECT(self), "num-tracks");

  PmfTagList *tags = pmf_tag_list_new();
  pmf_tag_list_add(tags, PMF_TAG_MERGE_APPEND, PMF_TAG_TRACK_GAIN, track.gain + shift,
                   PMF_TAG_TRACK_PEAK, track.peak, PMF_TAG_REFERENCE_LEVEL, kReferenceLevel + shift,
                   nullptr);
  PmfStructure *result =
      pmf_structure_new("rganalysis", "track-gain", G_TYPE_DOUBLE, track.gain + shift, "track-peak",
                        G_TYPE_DOUBLE, track.peak, nullptr);
  pmf::replaygain::GainResult album{};
  if (album_done && priv->analysis.album_result(&album)) {
    pmf_tag_list_add(tags, PMF_TAG_MERGE_APPEND, PMF_TAG_ALBUM_GAIN, album.gain + shift,
                     PMF_TAG_ALBUM_PEAK, album.peak, nullptr);
    pmf_structure_set(result, "album-gain", G_TYPE_DOUBLE, album.gain + shift, "album-peak",
                      G_TYPE_DOUBLE, album.peak, nullptr);
  }
  // Clears the album after its results were read, so that the next one starts without its windows
  // and peak.
  if (album_done)
    priv->analysis.reset_album();
  PMF_INFO_OBJECT(self, "track gain %+.2f dB, peak %.6f", track.gain + shift, track.peak);
  // The message takes over the structure; without a message it has to be freed here.
  if (message)
    pmf_element_post_message(PMF_ELEMENT(self), pmf_message_new_element(PMF_OBJECT(self), result));
  else
    pmf_structure_free(result);
  pmf_element_found_tags_for_pad(PMF_ELEMENT(self), PMF_BASE_TRANSFORM(self)->srcpad, tags);
}

// Streaming thread (serialized events).
gboolean event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  PmfRgAnalysis *self = PMF_RG_ANALYSIS(trans);
  PmfRgAnalysisPrivate *priv = self->priv;
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_TAG: {
      PmfTagList *tags = nullptr;
      pmf_event_parse_tag(event, &tags);
      if (tags && already_tagged(self, tags)) {
        PMF_DEBUG_OBJECT(self, "track tagged already: skipped");
        // Tag events only ever switch skipping on, so a later list without ReplayGain tags does
        // not resume the measurement.
        priv->skip_track = true;
      }
      break;
    }
    case PMF_EVENT_EOS:
      // Runs before the parent class handles the event, so the tags go downstream ahead of the end
      // of stream. skip_track is cleared only afterwards because finish_track() reads it.
      finish_track(self);
      priv->skip_track = false;
      break;
    case PMF_EVENT_FLUSH_STOP:
      // The audio before and after a flush is not continuous, so the track's windows and filter
      // history go; the album's finished tracks stay.
      priv->analysis.reset_track();
      priv->skip_track = false;
      break;
    default:
      break;
  }
  return PMF_BASE_TRANSFORM_CLASS(pmf_rg_analysis_parent_class)->event(trans, event);
}

gboolean stop(PmfBaseTransform *trans) noexcept {
  PmfRgAnalysisPrivate *priv = priv_of(trans);
  priv->analysis.reset_track();
  // Unlike a flush, stopping also forgets the tracks already added to the album.
  priv->analysis.reset_album();
  priv->skip_track = false;
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfRgAnalysisPrivate *priv = priv_of(object);
  // The streaming thread reads these fields while the application may set them, and finish_track()
  // also writes num_tracks.
  MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_NUM_TRACKS:
      priv->num_tracks = g_value_get_int(value);
      break;
    case PROP_FORCED:
      priv->forced = g_value_get_boolean(value);
      break;
    case PROP_REFERENCE_LEVEL:
      priv->reference_level = g_value_get_double(value);
      break;
    case PROP_MESSAGE:
      priv->message = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRgAnalysisPrivate *priv = priv_of(object);
  MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_NUM_TRACKS:
      // Gives the tracks still to come, as finish_track() counts the field down, not the number
      // first set.
      g_value_set_int(value, priv->num_tracks);
      break;
    case PROP_FORCED:
      g_value_set_boolean(value, priv->forced);
      break;
    case PROP_REFERENCE_LEVEL:
      g_value_set_double(value, priv->reference_level);
      break;
    case PROP_MESSAGE:
      g_value_set_boolean(value, priv->message);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // GObject runs no C++ destructors, so the histogram and state vectors would leak without this
  // call. It has to come before the parent's finalize, while the instance is still whole.
  priv_of(object)->~PmfRgAnalysisPrivate();
  G_OBJECT_CLASS(pmf_rg_analysis_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rg_analysis_class_init(PmfRgAnalysisClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_NUM_TRACKS,
      g_param_spec_int("num-tracks", "Number of album tracks", "Number of remaining album tracks",
                       0, G_MAXINT, 0, flags));
  g_object_class_install_property(
      object_class, PROP_FORCED,
      g_param_spec_boolean("forced", "Forced", "Analyze even if ReplayGain tags exist", TRUE,
                           flags));
  g_object_class_install_property(
      object_class, PROP_REFERENCE_LEVEL,
      g_param_spec_double("reference-level", "Reference level", "Reference level [dB]", 0.0, 150.0,
                          kReferenceLevel, flags));
  g_object_class_install_property(
      object_class, PROP_MESSAGE,
      g_param_spec_boolean("message", "Message", "Post statistics messages", FALSE, flags));

  PmfCaps *caps = pmf_caps_from_string(RG_ANALYSIS_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "ReplayGain analysis",
                                       "Filter/Analyzer/Audio", "Perform the ReplayGain analysis",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  // Passthrough fits because transform_ip() only reads the samples.
  trans_class->passthrough_on_same_caps = TRUE;
  trans_class->transform_ip = transform_ip;
  trans_class->event = event;
  trans_class->stop = stop;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

static void pmf_rg_analysis_init(PmfRgAnalysis *self) {
  self->priv = static_cast<PmfRgAnalysisPrivate *>(pmf_rg_analysis_get_instance_private(self));
  // The private memory arrives zeroed but not constructed; this sets up the vectors and defaults
  // such as forced being true, and must run before anything uses priv.
  new (self->priv) PmfRgAnalysisPrivate();
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(self), TRUE);
}
