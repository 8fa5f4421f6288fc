// "gmedec": the game-music decoder over libgme.
#include "plugins-teskor/ext/gmedec/pmfgmedec.h"

#include <gme/gme.h>
#include <pmf/audio/intformat.h>
#include <pmf/cxx/lock.h>

#include <cstring>
#include <new>

namespace {

// Each format listed here reaches |chain| unparsed. What the bytes really are is decided in
// |setup|, by libgme, at the end of stream.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-ay; audio/x-gbs; audio/x-gym; audio/x-hes; audio/x-kss; "
                    "audio/x-nsf; audio/x-sap; audio/x-spc; audio/x-vgm"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, "
                    "width = (int) 16, depth = (int) 16, rate = (int) 32000, "
                    "channels = (int) 2"));

// The same rate goes to libgme and stands in the source template; change both together, or the
// caps will misdescribe the samples.
constexpr int kRate = 32000;
// 1600 stereo frames of 16 bits: 50 ms.
constexpr int kBlockSamples = 3200;
// Far above any real game-music file.
constexpr guint64 kMaxInputBytes = 64u << 20;
// The shortest NSF play period taken, in microseconds (a tune's play routine called at most
// a thousand times a second; a real tune's is 16639 or 19997). libgme 0.6.3 starts a track
// by emulating its opening, calling the play routine at that rate: for a period of 8 us that
// took it a minute and a half.
constexpr guint kMinNsfPlayPeriod = 1000;

// Whether |data| is an NSF file whose play routine would run more often than libgme can
// emulate in reasonable time. The period is the NTSC one unless the file is for PAL only; 0
// stands for the standard rate.
bool nsf_plays_too_often(const guint8 *data, gsize size) {
  // The size test comes first: it keeps the reads below, up to byte 121 for the period and byte
  // 122 for the region flags, inside the data.
  if (size < 128 || memcmp(data, "NESM\x1a", 5) != 0)
    return false;
  // The low two bits of the region byte are 0 for NTSC, 1 for PAL and 2 or 3 for both, so a file
  // for both is judged by its NTSC period.
  const bool pal_only = (data[122] & 3) == 1;
  const gsize at = pal_only ? 120 : 110;
  // Little-endian: bytes 0xFF 0x40 give 255 + 64 * 256 = 16639 us, about 60 calls a second.
  const guint period = guint(data[at]) | guint(data[at + 1]) << 8;
  // A period of 999 is refused and 1000 is taken. Zero passes, as it asks for the default rate and
  // not for an endless one.
  return period != 0 && period < kMinNsfPlayPeriod;
}

// The one place that casts |player| back to its type. The caller holds |player_lock| for as long
// as it uses the result, since |setup| may delete the emulator and put another in its place.
Music_Emu *player_of(PmfGmeDec *dec) PMF_REQUIRES(dec->player_lock) {
  return static_cast<Music_Emu *>(dec->player);
}

// The library's position in nanoseconds.
PmfClockTime tell(PmfGmeDec *dec) {
  // Takes |player_lock| itself, so it is called without it, and only once a player exists. libgme
  // counts in milliseconds: 2500 becomes 2,500,000,000 ns.
  pmf::MutexGuard guard(&dec->player_lock);
  return PmfClockTime(gme_tell(player_of(dec))) * PMF_MSECOND;
}

}  // namespace

G_DEFINE_TYPE(PmfGmeDec, pmf_gme_dec, PMF_TYPE_ELEMENT)

namespace {

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *dec = PMF_GME_DEC(PMF_PAD_PARENT(pad));
  // The sum is made in 64 bits so that it cannot wrap. Exactly 64 MiB is still accepted; one byte
  // more is not.
  if (guint64(pmf_adapter_available(dec->adapter)) + PMF_BUFFER_SIZE(buffer) > kMaxInputBytes) {
    // The buffer belongs to this function until the adapter takes it, so the refusal has to
    // release it.
    pmf_buffer_unref(buffer);
    pmf_adapter_clear(dec->adapter);  // not a file to play
    PMF_ELEMENT_ERROR(dec, STREAM, DEMUX, (NULL), ("can't start playback"));
    return PMF_FLOW_ERROR;
  }
  // Nothing is decoded here: libgme needs the whole file, so bytes only pile up until |sink_event|
  // sees the end of stream.
  pmf_adapter_push(dec->adapter, buffer);
  return PMF_FLOW_OK;
}

// Fixes the output from the allowed caps. Streaming thread.
bool negotiate(PmfGmeDec *dec) {
  // Starts from the one format the source template allows. That template is why |setup| can open
  // libgme with kRate instead of reading the negotiated rate back.
  pmf::audio::IntFormat format{16, 16, kRate, 2};
  if (!pmf::audio::int_format_from_allowed_caps(dec->srcpad, &format))
    return false;
  PmfCaps *caps = pmf::audio::int_format_caps(format);
  // The caps set on the pad are the ones |play| later stamps on its buffers, so this has to
  // succeed before the task starts.
  pmf_pad_set_caps(dec->srcpad, caps);
  pmf_caps_unref(caps);
  return true;
}

void add_text(PmfTagList *tags, const char *tag, const char *text) {
  // Absent and empty fields add no tag. The closing nullptr ends the variable argument list.
  if (text && *text)
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, tag, text, nullptr);
}

// Opens the gathered file, announces its tags and starts its first track. Streaming thread.
bool setup(PmfGmeDec *dec) {
  const guint size = pmf_adapter_available(dec->adapter);
  // Takes everything out of the adapter, which leaves it empty for a following stream whether or
  // not the file opens.
  PmfBuffer *data = pmf_adapter_take_buffer(dec->adapter, size);
  // Checked before libgme sees the data, because the long emulation would happen inside the
  // library, where this thread could not break it off.
  if (nsf_plays_too_often(PMF_BUFFER_DATA(data), size)) {
    pmf_buffer_unref(data);
    PMF_ELEMENT_ERROR(
        dec, STREAM, DEMUX, (NULL),
        ("the NSF play routine runs more than %u times a second", 1000000 / kMinNsfPlayPeriod));
    return false;
  }
  Music_Emu *emu = nullptr;
  // libgme reports failure as a message string and success as NULL. The new emulator stays in a
  // local until it is ready, so the other threads keep seeing the old player or none.
  const char *error = gme_open_data(PMF_BUFFER_DATA(data), long(size), &emu, kRate);
  // Released once for both outcomes, so the error paths below have only the emulator to deal with.
  pmf_buffer_unref(data);
  if (error) {
    if (emu)
      gme_delete(emu);
    PMF_ELEMENT_ERROR(dec, STREAM, DEMUX, (NULL), ("%s", error));
    return false;
  }
  if (!emu) {
    PMF_ELEMENT_ERROR(dec, STREAM, DEMUX, (NULL), (NULL));
    return false;
  }

  gme_info_t *info = nullptr;
  PmfTagList *tags = pmf_tag_list_new();
  // Stays invalid when the track information cannot be read. Duration queries then fail, seeks
  // have no upper bound and |play| has no end time to compare with.
  PmfClockTime duration = PMF_CLOCK_TIME_NONE;
  long play_length = 0, loop_length = 0;
  // A NULL return means success here. The lengths are copied out because |info| is freed before
  // they are used for the fade.
  if (!gme_track_info(emu, &info, 0) && info) {
    add_text(tags, PMF_TAG_TITLE, info->song);
    add_text(tags, PMF_TAG_ARTIST, info->author);
    add_text(tags, PMF_TAG_ALBUM, info->game);
    add_text(tags, PMF_TAG_COMMENT, info->comment);
    add_text(tags, PMF_TAG_CONTACT, info->dumper);
    add_text(tags, PMF_TAG_COPYRIGHT, info->copyright);
    add_text(tags, PMF_TAG_ENCODER, info->system);
    play_length = info->play_length;
    loop_length = info->loop_length;
    // A looping track gets 8 seconds more, for the fade that begins at |play_length|. With a play
    // length of 60000 ms and a loop of 20000 ms the duration is 68 s; without a loop it is 60 s.
    duration = PmfClockTime(play_length + (loop_length > 0 ? 8000 : 0)) * PMF_MSECOND;
    // The cast fixes the width of the value, which a variable argument list cannot convert.
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_DURATION, guint64(duration), nullptr);
    gme_free_info(info);
  }
  pmf_element_found_tags_for_pad(PMF_ELEMENT(dec), dec->srcpad, tags);

  {
    // Queries and seeks may be using the old player from another thread, so it is deleted and
    // replaced in one locked step. There is an old one when a second stream ends in the same
    // element.
    pmf::MutexGuard guard(&dec->player_lock);
    if (Music_Emu *old = player_of(dec))
      gme_delete(old);
    dec->player = emu;
    gme_start_track(emu, 0);
    // Set after the start, because starting a track discards an earlier fade. Tracks without a
    // loop end by themselves and get none.
    if (loop_length > 0 && play_length)
      gme_set_fade(emu, int(play_length));
  }
  // The duration has the object lock, not |player_lock|, so a duration query need not wait while
  // libgme is emulating.
  PMF_OBJECT_LOCK(dec);
  dec->total_duration = duration;
  PMF_OBJECT_UNLOCK(dec);
  return true;
}

void play(gpointer data) noexcept;

// At the end of stream. Streaming thread.
gboolean start_playback(PmfGmeDec *dec) {
  // The order matters: no input means nothing to open, and the caps must be fixed before |setup|
  // sends tags and prepares the player. The first failure skips the rest.
  if (pmf_adapter_available(dec->adapter) > 0 && negotiate(dec) && setup(dec)) {
    // Output time starts at 0 with an open end. The segment has to go out before the task pushes
    // its first buffer.
    pmf_pad_push_event(dec->srcpad,
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
    PMF_PAD_STREAM_LOCK(dec->srcpad);
    // Drops a seek left over from an earlier stream, which would otherwise move the new track on
    // the task's first run.
    dec->seeking = FALSE;
    dec->seekpoint = 0;
    PMF_PAD_STREAM_UNLOCK(dec->srcpad);
    // Set only after |setup| has stored a player: seeks and position queries test this flag before
    // they call |tell|.
    dec->initialized = TRUE;
    // A source pad that left push mode while the file opened starts no task.
    PMF_OBJECT_LOCK(dec->srcpad);
    const bool flushing = PMF_PAD_IS_FLUSHING(dec->srcpad);
    PMF_OBJECT_UNLOCK(dec->srcpad);
    if (!flushing)
      pmf_pad_start_task(dec->srcpad, play, dec);
    return TRUE;
  }
  // Empty input, failed negotiation and a failed |setup| all end here. The end of stream still
  // goes downstream, so that it does not wait for audio that will not come.
  PMF_ELEMENT_ERROR(dec, STREAM, DEMUX, (NULL), ("can't start playback"));
  return pmf_pad_push_event(dec->srcpad, pmf_event_new_eos());
}

void stop_with_eos(PmfGmeDec *dec) {
  // Called from the task itself, so pausing only prevents the next run; |play| has to return right
  // afterwards.
  pmf_pad_pause_task(dec->srcpad);
  pmf_pad_push_event(dec->srcpad, pmf_event_new_eos());
}

// One buffer per run. Task thread, the source pad's stream lock held.
void play(gpointer data) noexcept {
  auto *dec = PMF_GME_DEC(data);
  PmfBuffer *buffer;
  // The seek is carried out here and not in |seek| because libgme may have to emulate its way to
  // the new position, which can take long. The application's thread does not wait for that.
  if (dec->seeking) {
    {
      pmf::MutexGuard guard(&dec->player_lock);
      gme_seek(player_of(dec), dec->seekpoint);
    }
    dec->seeking = FALSE;
    // A seek run sends an empty buffer with caps and no timestamp; audio from the new position
    // follows on the next run.
    buffer = pmf_buffer_new();
    pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(dec->srcpad));
  } else {
    // libgme counts single 16-bit samples, not frames: 3200 samples are 6400 bytes, or 1600 stereo
    // frames.
    buffer = pmf_buffer_new_and_alloc(kBlockSamples * 2);
    pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(dec->srcpad));
    const char *error;
    {
      pmf::MutexGuard guard(&dec->player_lock);
      // Read before |gme_play|, which moves the position on, and under the same lock: the first
      // buffer is stamped 0 ms, the second 50 ms.
      PMF_BUFFER_TIMESTAMP(buffer) = PmfClockTime(gme_tell(player_of(dec))) * PMF_MSECOND;
      error = gme_play(player_of(dec), kBlockSamples,
                       reinterpret_cast<short *>(PMF_BUFFER_DATA(buffer)));
    }
    if (error) {
      pmf_buffer_unref(buffer);
      PMF_ELEMENT_ERROR(dec, STREAM, DEMUX, (NULL), ("%s", error));
      stop_with_eos(dec);
      return;
    }
  }
  // Pushed after |player_lock| is released, so a push that blocks downstream does not hold up
  // position queries.
  const PmfFlowReturn ret = pmf_pad_push(dec->srcpad, buffer);
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(dec, "pausing task, reason %s", pmf_flow_get_name(ret));
    pmf_pad_pause_task(dec->srcpad);
    // Downstream wants no more data: an orderly end, with no error posted.
    if (ret == PMF_FLOW_UNEXPECTED) {
      pmf_pad_push_event(dec->srcpad, pmf_event_new_eos());
    } else if (ret == PMF_FLOW_NOT_LINKED || ret < PMF_FLOW_UNEXPECTED) {
      PMF_ELEMENT_ERROR(dec, STREAM, FAILED, ("Internal data stream error."),
                        ("stream stopped, reason %s", pmf_flow_get_name(ret)));
      pmf_pad_push_event(dec->srcpad, pmf_event_new_eos());
    }
    return;
  }
  PMF_OBJECT_LOCK(dec);
  const PmfClockTime total = dec->total_duration;
  PMF_OBJECT_UNLOCK(dec);
  // Compared after the push, so the buffer that crosses the end is still played whole. Without a
  // valid duration the task runs on until an error or a refused push.
  if (PMF_CLOCK_TIME_IS_VALID(total) && tell(dec) > total)
    stop_with_eos(dec);
}

// Streaming thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *dec = PMF_GME_DEC(PMF_PAD_PARENT(pad));
  // The type is read first, since the unref may free the event.
  const bool eos = PMF_EVENT_TYPE(event) == PMF_EVENT_EOS;
  pmf_event_unref(event);
  // Other upstream events are swallowed: they describe the file's bytes, not the decoded audio,
  // and |start_playback| sends a segment of its own.
  if (!eos)
    return TRUE;
  return start_playback(dec);
}

// Application thread.
gboolean seek(PmfGmeDec *dec, PmfEvent *event) {
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format != PMF_FORMAT_TIME) {
    PMF_DEBUG_OBJECT(dec, "seeking is only supported in TIME format");
    return FALSE;
  }
  // Only an absolute start without a stop is taken; relative seeks and seeks from the end are
  // refused.
  if (start_type != PMF_SEEK_TYPE_SET || stop_type != PMF_SEEK_TYPE_NONE) {
    PMF_DEBUG_OBJECT(dec, "unsupported seek type");
    return FALSE;
  }
  PMF_OBJECT_LOCK(dec);
  const PmfClockTime total = dec->total_duration;
  PMF_OBJECT_UNLOCK(dec);
  // Clamps to the track: -5 s becomes 0, and with a duration of 68 s a target of 90 s becomes 68
  // s.
  PmfClockTime target = start < 0 ? 0 : PmfClockTime(start);
  if (PMF_CLOCK_TIME_IS_VALID(total) && target > total)
    target = total;
  const PmfClockTime before = tell(dec);
  if (target == before)
    return FALSE;

  const bool flush = flags & PMF_SEEK_FLAG_FLUSH;
  // Sent before taking the stream lock: the task holds that lock while it pushes, and the flush is
  // what makes a blocked push return. Taking the lock first could wait for as long as downstream
  // blocks.
  if (flush)
    pmf_pad_push_event(dec->srcpad, pmf_event_new_flush_start());
  else
    pmf_pad_stop_task(dec->srcpad);
  // From here no run of |play| is in progress, so the events and the pending seek change as one
  // step for the task.
  PMF_PAD_STREAM_LOCK(dec->srcpad);
  if (flags & PMF_SEEK_FLAG_SEGMENT) {
    pmf_element_post_message(
        PMF_ELEMENT(dec),
        pmf_message_new_segment_start(PMF_OBJECT(dec), PMF_FORMAT_TIME, gint64(before)));
  }
  // Ends the flush before the segment is sent; a pad still flushing would refuse it.
  if (flush)
    pmf_pad_push_event(dec->srcpad, pmf_event_new_flush_stop());
  // Buffers after the seek carry track time, so start and position are both the target. The stop
  // is the duration, or -1 when that is unknown.
  pmf_pad_push_event(dec->srcpad,
                     pmf_event_new_new_segment(FALSE, rate, PMF_FORMAT_TIME, gint64(target),
                                               PMF_CLOCK_TIME_IS_VALID(total) ? gint64(total) : -1,
                                               gint64(target)));
  dec->seeking = TRUE;
  // libgme seeks in whole milliseconds; the rest is cut off, so 2,500,700,000 ns becomes 2500.
  dec->seekpoint = gint(target / PMF_MSECOND);
  // Needed on both paths, as the task was either stopped above or paused by the flush. It cannot
  // enter |play| until the stream lock is released.
  pmf_pad_start_task(dec->srcpad, play, dec);
  PMF_PAD_STREAM_UNLOCK(dec->srcpad);
  return TRUE;
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *dec = PMF_GME_DEC(PMF_PAD_PARENT(pad));
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK) {
    // Before the first successful start there is no player for |seek| to ask for its position.
    const gboolean ok = dec->initialized ? seek(dec, event) : FALSE;
    // |seek| only reads the event, so it is released here; on the path below the push takes it
    // over.
    pmf_event_unref(event);
    return ok;
  }
  return pmf_pad_push_event(dec->sinkpad, event);
}

// Leaving push mode stops the task, which the flushing pad has already made pause.
gboolean src_activate_push(PmfPad *pad, gboolean active) noexcept {
  // Activation starts nothing, since there is no player yet; the task is started by
  // |start_playback| and |seek|.
  return active ? TRUE : pmf_pad_stop_task(pad);
}

const PmfQueryType *src_query_types(PmfPad *) noexcept {
  // The zero entry ends the list, and the array is static because the caller gets a pointer to it.
  static const PmfQueryType types[] = {PMF_QUERY_DURATION, PMF_QUERY_POSITION, PmfQueryType(0)};
  return types;
}

// Application thread.
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  auto *dec = PMF_GME_DEC(PMF_PAD_PARENT(pad));
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION: {
      PmfFormat format;
      pmf_query_parse_position(query, &format, nullptr);
      // The |initialized| test comes before |tell|, which needs a player.
      if (!dec->initialized || format != PMF_FORMAT_TIME)
        return FALSE;
      pmf_query_set_position(query, PMF_FORMAT_TIME, gint64(tell(dec)));
      return TRUE;
    }
    case PMF_QUERY_DURATION: {
      PmfFormat format;
      pmf_query_parse_duration(query, &format, nullptr);
      PMF_OBJECT_LOCK(dec);
      const PmfClockTime total = dec->total_duration;
      PMF_OBJECT_UNLOCK(dec);
      // Fails for a track without a known length instead of giving the invalid time as an answer.
      if (!dec->initialized || format != PMF_FORMAT_TIME || !PMF_CLOCK_TIME_IS_VALID(total))
        return FALSE;
      pmf_query_set_duration(query, PMF_FORMAT_TIME, gint64(total));
      return TRUE;
    }
    default:
      return pmf_pad_query_default(pad, query);
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *dec = PMF_GME_DEC(element);
  // Done before the parent's change, which lets data flow: done later, it could wipe the duration
  // a new |setup| has just stored.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    PMF_OBJECT_LOCK(dec);
    dec->total_duration = PMF_CLOCK_TIME_NONE;
    PMF_OBJECT_UNLOCK(dec);
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_gme_dec_parent_class)->change_state(element, transition);
  // Done after the parent's change, when the pads are inactive and the streaming thread no longer
  // touches the adapter.
  if (ret != PMF_STATE_CHANGE_FAILURE && transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    pmf_adapter_clear(dec->adapter);
  return ret;
}

void dispose(GObject *object) {
  auto *dec = PMF_GME_DEC(object);
  // GObject may run dispose more than once, so the pointer is cleared after the unref.
  if (dec->adapter)
    g_object_unref(dec->adapter);
  dec->adapter = nullptr;
  G_OBJECT_CLASS(pmf_gme_dec_parent_class)->dispose(object);
}

void finalize(GObject *object) {
  auto *dec = PMF_GME_DEC(object);
  {
    pmf::MutexGuard guard(&dec->player_lock);
    if (Music_Emu *emu = player_of(dec))
      gme_delete(emu);
    dec->player = nullptr;
  }
  // GObject frees the instance as raw memory and runs no C++ destructors, so the mutex is
  // destroyed by hand, after the guard's scope has released it.
  dec->player_lock.~Mutex();
  G_OBJECT_CLASS(pmf_gme_dec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_gme_dec_class_init(PmfGmeDecClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->dispose = dispose;
  object_class->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Gaming console music file decoder",
                                       "Codec/Audio/Decoder",
                                       "Uses libgme to emulate a gaming console sound processors",
                                       "Plumora developers <dev@plumora.invalid>");
}

// No other thread sees the instance yet: the player is set without the lock.
static void pmf_gme_dec_init(PmfGmeDec *dec) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // The counterpart of the destructor call in |finalize|: GObject supplies zeroed memory and runs
  // no constructors, so the mutex is built in place before the pads exist.
  new (&dec->player_lock) pmf::Mutex();
  dec->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(dec->sinkpad, chain);
  pmf_pad_set_event_function(dec->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->sinkpad);

  dec->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_event_function(dec->srcpad, src_event);
  pmf_pad_set_query_function(dec->srcpad, src_query);
  pmf_pad_set_activatepush_function(dec->srcpad, src_activate_push);
  pmf_pad_set_query_type_function(dec->srcpad, src_query_types);
  // The output format does not change while playing, so the pad answers with the caps |negotiate|
  // has set.
  pmf_pad_use_fixed_caps(dec->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->srcpad);

  dec->adapter = pmf_adapter_new();
  dec->player = nullptr;
  dec->initialized = FALSE;
  dec->seeking = FALSE;
  dec->seekpoint = 0;
  dec->total_duration = PMF_CLOCK_TIME_NONE;
}
