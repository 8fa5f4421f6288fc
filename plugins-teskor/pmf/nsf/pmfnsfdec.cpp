// "nsfdec": the NSF decoder element over the NSF player.
#include "plugins-teskor/pmf/nsf/pmfnsfdec.h"

#include <pmf/audio/intformat.h>
#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins-teskor/pmf/nsf/nsf.h"
#include "plugins-teskor/pmf/nsf/nsf_log.h"

PMF_DEBUG_CATEGORY(pmf_nsfdec_debug);
#define PMF_CAT_DEFAULT pmf_nsfdec_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-nsf"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, "
                    "width = (int) { 8, 16 }, depth = (int) { 8, 16 }, "
                    "rate = (int) [ 8000, 48000 ], channels = (int) [ 1, 2 ]"));

enum { PROP_0, PROP_TUNE, PROP_FILTER };

constexpr gint kDefaultTune = 1;
constexpr gint kDefaultFilter = PMF_NSF_FILTER_NONE;
// Far above any real NSF file (the format's data length field counts up to 16 MiB).
constexpr guint64 kMaxTuneBytes = 16u << 20;

// The lock around every call into the NSF player, whose emulators are process-wide.
pmf::StaticMutex g_player_lock;

pmf::nsf::nsf_t *tune_of(PmfNsfDec *dec) PMF_REQUIRES(g_player_lock) {
  return static_cast<pmf::nsf::nsf_t *>(dec->nsf);
}

void log_to_category(const char *line) {
  std::size_t length = std::strlen(line);
  while (length && line[length - 1] == '\n')
    --length;
  PMF_CAT_DEBUG(pmf_nsfdec_debug, "%.*s", int(length), line);
}

constexpr GEnumValue kFilterValues[] = {
    {PMF_NSF_FILTER_NONE, "NSF_FILTER_NONE", "None"},
    {PMF_NSF_FILTER_LOWPASS, "NSF_FILTER_LOWPASS", "Lowpass"},
    {PMF_NSF_FILTER_WEIGHTED, "NSF_FILTER_WEIGHTED", "Weighted"},
    {0, nullptr, nullptr},
};

}  // namespace

GType pmf_nsf_filter_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfNsfFilter", kFilterValues);
}

G_DEFINE_TYPE(PmfNsfDec, pmf_nsfdec, PMF_TYPE_ELEMENT)

namespace {

// The bytes |bytes| in |format|: bytes, samples or time. FALSE for other formats and before
// the output format is known. Object lock held.
bool convert_bytes(const PmfNsfDec *dec, guint64 bytes, PmfFormat format, gint64 *value) {
  switch (format) {
    case PMF_FORMAT_BYTES:
      *value = gint64(bytes);
      return true;
    case PMF_FORMAT_DEFAULT:
      if (dec->bps == 0)
        return false;
      *value = gint64(bytes) / gint64(dec->bps);
      return true;
    case PMF_FORMAT_TIME: {
      const guint64 denom = guint64(dec->frequency) * dec->bps;
      if (denom == 0 || denom > G_MAXINT)
        return false;
      *value = gint64(pmf_util_uint64_scale_int(bytes, PMF_SECOND, gint(denom)));
      return true;
    }
    default:
      return false;
  }
}

// Releases the gathered data, the tune, the byte count and the tags. Pads inactive.
void clear_tune(PmfNsfDec *dec) {
  if (dec->tune_buffer)
    g_byte_array_unref(dec->tune_buffer);
  dec->tune_buffer = nullptr;
  dec->refused = FALSE;
  if (dec->taglist)
    pmf_tag_list_free(dec->taglist);
  dec->taglist = nullptr;
  {
    pmf::MutexGuard guard(&g_player_lock);
    auto *nsf = tune_of(dec);
    pmf::nsf::nsf_free(&nsf);
    dec->nsf = nullptr;
  }
  PMF_OBJECT_LOCK(dec);
  dec->total_bytes = 0;
  PMF_OBJECT_UNLOCK(dec);
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *dec = PMF_NSFDEC(PMF_PAD_PARENT(pad));
  if (dec->refused) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  const guint64 gathered = dec->tune_buffer ? dec->tune_buffer->len : 0;
  if (gathered + PMF_BUFFER_SIZE(buffer) > kMaxTuneBytes) {
    pmf_buffer_unref(buffer);
    // What was gathered is not the tune: the end of stream that follows plays nothing.
    if (dec->tune_buffer)
      g_byte_array_unref(dec->tune_buffer);
    dec->tune_buffer = nullptr;
    dec->refused = TRUE;
    PMF_ELEMENT_ERROR(dec, LIBRARY, INIT, ("Could not load tune"), ("Could not load tune"));
    return PMF_FLOW_ERROR;
  }
  if (!dec->tune_buffer)
    dec->tune_buffer = g_byte_array_new();
  g_byte_array_append(dec->tune_buffer, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// Reads the output format from the allowed caps and fixes it on the source pad. Streaming
// thread, before the task starts.
bool negotiate(PmfNsfDec *dec) {
  pmf::audio::IntFormat format{16, 16, 44100, 1};
  if (!pmf::audio::int_format_from_allowed_caps(dec->srcpad, &format))
    return false;
  PMF_OBJECT_LOCK(dec);
  if (format.width || format.depth)
    dec->bits = guint32(format.width ? format.width : format.depth);
  dec->frequency = guint32(format.rate);
  dec->channels = guint32(format.channels);
  dec->stereo = format.channels == 2;
  format.width = format.depth = gint(dec->bits);
  PMF_OBJECT_UNLOCK(dec);

  PmfCaps *caps = pmf::audio::int_format_caps(format);
  const gboolean ok = pmf_pad_set_caps(dec->srcpad, caps);
  pmf_caps_unref(caps);
  return ok;
}

// A header text: at most 32 bytes, up to the first zero byte.
std::string header_text(const guint8 *text) {
  const char *chars = reinterpret_cast<const char *>(text);
  return std::string(chars, strnlen(chars, 32));
}

// Renders one frame of the tune into |data|, |samples| samples of |bits| bits in |channels|
// channels; false when there is no tune to play (it went while the task was starting). Task
// thread.
bool render_frame(PmfNsfDec *dec, guint8 *data, guint samples, guint32 bits, guint32 channels) {
  const guint32 bytes_per_sample = bits / 8;
  std::vector<guint8> mono;
  guint8 *target = data;
  if (channels == 2) {
    mono.resize(std::size_t(samples) * bytes_per_sample);
    target = mono.data();
  }
  {
    pmf::MutexGuard guard(&g_player_lock);
    auto *nsf = tune_of(dec);
    if (!nsf || !nsf->apu)
      return false;
    pmf::nsf::nsf_frame(nsf);
    nsf->process(target, int(samples));
  }
  // The sound unit writes unsigned 8-bit samples: make them signed as the caps say.
  if (bytes_per_sample == 1) {
    for (guint i = 0; i < samples; ++i)
      target[i] ^= 0x80;
  }
  if (channels == 2) {
    for (guint i = 0; i < samples; ++i) {
      for (int c = 0; c < 2; ++c)
        std::memcpy(data + (std::size_t(i) * 2 + c) * bytes_per_sample,
                    mono.data() + std::size_t(i) * bytes_per_sample, bytes_per_sample);
    }
  }
  return true;
}

// The samples of the next frame of the tune: the rate divided by the frames per second, with
// the remainder carried from frame to frame. Task thread.
guint next_frame_samples(PmfNsfDec *dec, guint32 frequency, guint32 playback_rate) {
  const guint64 due = guint64(frequency) + dec->sample_remainder;
  dec->sample_remainder = guint32(due % playback_rate);
  return guint(due / playback_rate);
}

// One output buffer per run, one frame of the tune. Task thread.
void play_loop(gpointer data) noexcept {
  auto *dec = PMF_NSFDEC(data);
  PMF_OBJECT_LOCK(dec);
  const guint32 playback_rate = dec->playback_rate, frequency = dec->frequency;
  const guint32 bps = dec->bps, bits = dec->bits, channels = dec->channels;
  PMF_OBJECT_UNLOCK(dec);
  const guint samples = bps ? next_frame_samples(dec, frequency, playback_rate) : 0;
  const guint64 blocksize = guint64(samples) * bps;
  PmfBuffer *buffer = bps ? pmf_buffer_new_and_alloc(guint(blocksize)) : nullptr;
  if (!buffer || !render_frame(dec, PMF_BUFFER_DATA(buffer), samples, bits, channels)) {
    // The element is going back to READY: the tune was released after the task started.
    if (buffer)
      pmf_buffer_unref(buffer);
    pmf_pad_pause_task(dec->srcpad);
    return;
  }
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(dec->srcpad));

  gint64 offset = 0, timestamp = 0, offset_end = 0, end = 0;
  PMF_OBJECT_LOCK(dec);
  convert_bytes(dec, dec->total_bytes, PMF_FORMAT_DEFAULT, &offset);
  convert_bytes(dec, dec->total_bytes, PMF_FORMAT_TIME, &timestamp);
  dec->total_bytes += blocksize;
  convert_bytes(dec, dec->total_bytes, PMF_FORMAT_DEFAULT, &offset_end);
  convert_bytes(dec, dec->total_bytes, PMF_FORMAT_TIME, &end);
  PMF_OBJECT_UNLOCK(dec);
  PMF_BUFFER_OFFSET(buffer) = guint64(offset);
  PMF_BUFFER_TIMESTAMP(buffer) = guint64(timestamp);
  PMF_BUFFER_OFFSET_END(buffer) = guint64(offset_end);
  PMF_BUFFER_DURATION(buffer) = guint64(end - timestamp);

  const PmfFlowReturn ret = pmf_pad_push(dec->srcpad, buffer);
  if (ret == PMF_FLOW_OK)
    return;
  PMF_DEBUG_OBJECT(dec, "pausing task, reason %s", pmf_flow_get_name(ret));
  pmf_pad_pause_task(dec->srcpad);
  if (ret == PMF_FLOW_UNEXPECTED) {
    pmf_pad_push_event(dec->srcpad, pmf_event_new_eos());
  } else if (ret == PMF_FLOW_NOT_LINKED || ret < PMF_FLOW_UNEXPECTED) {
    PMF_ELEMENT_ERROR(dec, STREAM, FAILED, (NULL),
                      ("streaming task paused, reason %s", pmf_flow_get_name(ret)));
    pmf_pad_push_event(dec->srcpad, pmf_event_new_eos());
  }
}

// Loads the gathered tune, fixes the output, announces the tags and starts the task.
// Streaming thread, at the end of stream.
gboolean start_play_tune(PmfNsfDec *dec) {
  const guint8 *bytes = dec->tune_buffer ? dec->tune_buffer->data : nullptr;
  const guint size = dec->tune_buffer ? dec->tune_buffer->len : 0;
  {
    pmf::MutexGuard guard(&g_player_lock);
    auto *old = tune_of(dec);
    pmf::nsf::nsf_free(&old);
    dec->nsf = pmf::nsf::nsf_load(nullptr, bytes, gint(size));
  }
  bool loaded;
  {
    pmf::MutexGuard guard(&g_player_lock);
    loaded = tune_of(dec) != nullptr;
  }
  if (!loaded) {
    PMF_ELEMENT_ERROR(dec, LIBRARY, INIT, ("Could not load tune"), ("Could not load tune"));
    return FALSE;
  }
  if (!negotiate(dec)) {
    PMF_ELEMENT_ERROR(dec, CORE, NEGOTIATION, ("Could not negotiate format"),
                      ("Could not negotiate format"));
    return FALSE;
  }

  std::string artist, title;
  gint tune_number, filter;
  PMF_OBJECT_LOCK(dec);
  tune_number = dec->tune_number;
  filter = dec->filter;
  PMF_OBJECT_UNLOCK(dec);
  int song;
  guint32 playback_rate;
  {
    pmf::MutexGuard guard(&g_player_lock);
    auto *nsf = tune_of(dec);
    artist = header_text(nsf->artist_name);
    title = header_text(nsf->song_name);
    song = pmf::nsf::nsf_playtrack(nsf, tune_number, gint(dec->frequency), gint(dec->bits),
                                   dec->stereo);
    if (song > 0)
      pmf::nsf::nsf_setfilter(nsf, filter);
    playback_rate = nsf->playback_rate;
  }

  if (dec->taglist)
    pmf_tag_list_free(dec->taglist);
  dec->taglist = pmf_tag_list_new();
  pmf_tag_list_add(dec->taglist, PMF_TAG_MERGE_REPLACE, PMF_TAG_AUDIO_CODEC, "NES Sound Format",
                   PMF_TAG_ARTIST, artist.c_str(), PMF_TAG_TITLE, title.c_str(), nullptr);
  pmf_element_post_message(PMF_ELEMENT(dec),
                           pmf_message_new_tag(PMF_OBJECT(dec), pmf_tag_list_copy(dec->taglist)));

  // A tune whose frame rate leaves less than one sample per frame cannot play.
  if (song < 0) {
    PMF_ELEMENT_ERROR(dec, LIBRARY, INIT, ("Could not load tune"), ("Could not load tune"));
    return FALSE;
  }

  PMF_OBJECT_LOCK(dec);
  dec->bps = (dec->bits / 8) * dec->channels;
  dec->playback_rate = playback_rate;
  PMF_OBJECT_UNLOCK(dec);
  dec->sample_remainder = 0;

  pmf_pad_push_event(dec->srcpad, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  // A source pad that left push mode while the tune loaded starts no task.
  PMF_OBJECT_LOCK(dec->srcpad);
  const bool flushing = PMF_PAD_IS_FLUSHING(dec->srcpad);
  PMF_OBJECT_UNLOCK(dec->srcpad);
  if (flushing)
    return FALSE;
  return pmf_pad_start_task(dec->srcpad, play_loop, dec);
}

// Streaming thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *dec = PMF_NSFDEC(PMF_PAD_PARENT(pad));
  const bool eos = PMF_EVENT_TYPE(event) == PMF_EVENT_EOS;
  pmf_event_unref(event);
  if (!eos)
    return FALSE;
  if (dec->refused)
    return FALSE;
  return start_play_tune(dec);
}

// Any thread: every event is refused.
gboolean src_event(PmfPad *, PmfEvent *event) noexcept {
  pmf_event_unref(event);
  return FALSE;
}

// Leaving push mode stops the task, which the flushing pad has already made pause.
gboolean src_activate_push(PmfPad *pad, gboolean active) noexcept {
  return active ? TRUE : pmf_pad_stop_task(pad);
}

// Application thread.
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  auto *dec = PMF_NSFDEC(PMF_PAD_PARENT(pad));
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_POSITION)
    return pmf_pad_query_default(pad, query);
  PmfFormat format;
  pmf_query_parse_position(query, &format, nullptr);
  gint64 position = 0;
  PMF_OBJECT_LOCK(dec);
  const bool ok = convert_bytes(dec, dec->total_bytes, format, &position);
  PMF_OBJECT_UNLOCK(dec);
  if (!ok)
    return FALSE;
  pmf_query_set_position(query, format, position);
  return TRUE;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *dec = PMF_NSFDEC(element);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_nsfdec_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    // One element may play a second file: the next one starts from nothing.
    clear_tune(dec);
    PMF_OBJECT_LOCK(dec);
    dec->bps = 0;
    dec->playback_rate = 0;
    PMF_OBJECT_UNLOCK(dec);
  }
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  auto *dec = PMF_NSFDEC(object);
  switch (prop_id) {
    case PROP_TUNE:
      PMF_OBJECT_LOCK(dec);
      dec->tune_number = g_value_get_int(value);
      PMF_OBJECT_UNLOCK(dec);
      break;
    case PROP_FILTER: {
      const gint filter = g_value_get_enum(value);
      PMF_OBJECT_LOCK(dec);
      dec->filter = filter;
      PMF_OBJECT_UNLOCK(dec);
      pmf::MutexGuard guard(&g_player_lock);
      if (auto *nsf = tune_of(dec))
        pmf::nsf::nsf_setfilter(nsf, filter);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  auto *dec = PMF_NSFDEC(object);
  switch (prop_id) {
    case PROP_TUNE:
      PMF_OBJECT_LOCK(dec);
      g_value_set_int(value, dec->tune_number);
      PMF_OBJECT_UNLOCK(dec);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) {
  clear_tune(PMF_NSFDEC(object));
  G_OBJECT_CLASS(pmf_nsfdec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_nsfdec_class_init(PmfNsfDecClass *klass) {
  if (!pmf_nsfdec_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_nsfdec_debug, "nsfdec", 0, "NES sound file (nsf) decoder");
  {
    pmf::MutexGuard guard(&g_player_lock);
    pmf::nsf::nsf_init();
    pmf::nsf::nsf_set_log_sink(log_to_category);
  }

  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  g_object_class_install_property(
      object_class, PROP_TUNE,
      g_param_spec_int("tune", "tune", "tune", 1, 100, kDefaultTune,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_FILTER,
      g_param_spec_enum("filter", "filter", "filter", PMF_TYPE_NSF_FILTER, kDefaultFilter,
                        static_cast<GParamFlags>(G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Nsf decoder", "Codec/Decoder/Audio",
                                       "Using pindrake to decode NSF audio tunes",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_nsfdec_init(PmfNsfDec *dec) {
  dec->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_event_function(dec->sinkpad, sink_event);
  pmf_pad_set_chain_function(dec->sinkpad, chain);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->sinkpad);

  dec->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_event_function(dec->srcpad, src_event);
  pmf_pad_set_query_function(dec->srcpad, src_query);
  pmf_pad_set_activatepush_function(dec->srcpad, src_activate_push);
  pmf_pad_use_fixed_caps(dec->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->srcpad);

  dec->tune_buffer = nullptr;
  dec->refused = FALSE;
  dec->total_bytes = 0;
  dec->tune_number = kDefaultTune;
  dec->filter = kDefaultFilter;
  dec->nsf = nullptr;
  dec->playback_rate = 0;
  dec->sample_remainder = 0;
  dec->frequency = 44100;
  dec->bits = 8;
  dec->stereo = FALSE;
  dec->channels = 1;
  dec->bps = 0;
  dec->taglist = nullptr;
}
