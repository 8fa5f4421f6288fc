// "pulsesrc": records audio from a PulseAudio sound server.
#include "plugins-oskel/ext/pulseaudio/pmfpulsesrc.h"

#include <pmf/cxx/lock.h>
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/propertyprobe.h>

#include <cstring>

#include "plugins-oskel/ext/pulseaudio/pulseconnection.h"
#include "plugins-oskel/ext/pulseaudio/pulseproperties.h"
#include "plugins-oskel/ext/pulseaudio/pulseutil.h"

// Turns the fragments a sound server sends into reads of exactly the length the ring buffer asks
// for. The main loop must run before src_open() connects the context, negotiate() then creates the
// stream for the agreed caps, src_prepare() connects it and src_read() empties it. A step that
// finds no context or stream from the one before reports an error. The reader sleeps with the main
// loop's lock released and is woken by new data, by a change of the stream's state or by the
// paused flag. Teardown goes the other way: stream, context, loop.
#define PMF_CAT_DEFAULT pmf_pulse_debug

namespace {

using pmf::pulseaudio::MainLoopLock;
using pmf::pulseaudio::MainLoopMutex;

// The order matters, because negotiate() cuts the common formats down to the first one: signed
// 16-bit stands before float, and A-law and mu-law come last.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS(
        "audio/x-raw-int, endianness = (int) { LITTLE_ENDIAN, BIG_ENDIAN }, signed = (boolean) "
        "TRUE, width = (int) 16, depth = (int) 16, rate = (int) [ 1, MAX ], channels = (int) [ 1, "
        "32 ];audio/x-raw-float, endianness = (int) { LITTLE_ENDIAN, BIG_ENDIAN }, width = (int) "
        "32, rate = (int) [ 1, MAX ], channels = (int) [ 1, 32 ];audio/x-raw-int, endianness = "
        "(int) { LITTLE_ENDIAN, BIG_ENDIAN }, signed = (boolean) TRUE, width = (int) 32, depth = "
        "(int) 32, rate = (int) [ 1, MAX ], channels = (int) [ 1, 32 ];audio/x-raw-int, signed = "
        "(boolean) FALSE, width = (int) 8, depth = (int) 8, rate = (int) [ 1, MAX ], channels = "
        "(int) [ 1, 32 ];audio/x-alaw, rate = (int) [ 1, MAX], channels = (int) [ 1, "
        "32 ];audio/x-mulaw, rate = (int) [ 1, MAX], channels = (int) [ 1, 32 ]"));

// "server", "device", "device-name", "client" and "stream-properties" come first (1 to 5).
enum { PROP_SOURCE_OUTPUT_INDEX = pmf::pulseaudio::kPropLast + 1 };

// Flags of the record stream: start corked, interpolate timing, not monotonic, automatic
// timing updates, adjust latency.
constexpr pa_stream_flags_t kRecordFlags = pa_stream_flags_t(
    PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC |
    PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);

}  // namespace

// The macro also defines pmf_pulsesrc_parent_class, through which change_state() and finalize()
// chain up.
G_DEFINE_TYPE_WITH_CODE(
    PmfPulseSrc, pmf_pulsesrc, PMF_TYPE_AUDIO_SRC,
    G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, pmf_pulse_implements_interface_init)
        G_IMPLEMENT_INTERFACE(PMF_TYPE_MIXER, pmf_pulsemixer_ctrl_interface_init)
            G_IMPLEMENT_INTERFACE(PMF_TYPE_PROPERTY_PROBE, pmf_pulseprobe_interface_init))

namespace {

// Works because the PmfAudioSrc is the first member of PmfPulseSrc. Unlike PMF_PULSESRC() it makes
// no run-time type check, so pass it nothing but instances of this type.
PmfPulseSrc *as_src(gpointer object) {
  return reinterpret_cast<PmfPulseSrc *>(object);
}

// The connection check; posts "Disconnected: %s" when dead. Main loop's lock held.
pmf::pulseaudio::PropertyFields fields_of(PmfPulseSrc *self) {
  // The settings go by address, so the shared property functions work on the element's own copy.
  return {&self->settings, self->probe};
}

// With check_stream false a good context is enough; with true a missing or failed stream counts as
// dead too. A true result has already posted the error, so callers just return.
bool is_dead(PmfPulseSrc *self, bool check_stream) PMF_REQUIRES(MainLoopMutex::of(self->mainloop)) {
  return pmf::pulseaudio::connection_dead(PMF_ELEMENT(self), self->context, self->stream,
                                          check_stream);
}

// --- callbacks, main-loop thread ---------------------------------------------------------------

void stream_request_cb(pa_stream *, size_t length, void *userdata) noexcept {
  PmfPulseSrc *self = as_src(userdata);
  // libpulse runs callbacks with the main loop's lock held, which is why in_read can be looked at
  // here without taking it.
  pmf::pulseaudio::assert_in_mainloop(self->mainloop);
  PMF_LOG_OBJECT(self, "got request for length %lu", gulong(length));
  // Without a reader inside src_read() nobody needs waking: the data stays in the stream, and the
  // next peek finds it before any wait.
  if (self->in_read)
    pa_threaded_mainloop_signal(self->mainloop, 0);
}

// --- the stream, main loop's lock held -------------------------------------------------------

void destroy_stream(PmfPulseSrc *self) PMF_REQUIRES(MainLoopMutex::of(self->mainloop)) {
  if (self->stream) {
    pmf::pulseaudio::free_stream(&self->stream);
    // Reset before the notification, so that a handler reading "source-output-index" sees
    // PA_INVALID_INDEX and not the index of the stream just freed.
    self->source_output_idx = PA_INVALID_INDEX;
    g_object_notify(G_OBJECT(self), "source-output-index");
  }
  // Dropped even when there was no stream, so a description cached for one device doesn't outlive
  // a change to another.
  g_free(self->device_description);
  self->device_description = nullptr;
}

// Stores the state that was really requested: if the cork request fails, the old value stays and a
// later call tries again instead of being skipped.
void set_corked(PmfPulseSrc *self, bool corked) PMF_REQUIRES(MainLoopMutex::of(self->mainloop)) {
  self->corked = pmf::pulseaudio::set_corked(PMF_ELEMENT(self), self->context, self->stream,
                                             self->corked, corked);
}

// Makes the record stream for the fixed |caps| (writable: the server's channel positions may
// be written into it).
bool create_stream(PmfPulseSrc *self, PmfCaps *caps) {
  // Works in two halves: the caps become a sample specification without the lock, then the stream
  // is made under it. The stream is left unconnected; src_prepare() connects it once the segment
  // size is known.
  PmfRingBufferSpec spec;
  memset(&spec, 0, sizeof spec);
  if (!pmf_ring_buffer_parse_caps(&spec, caps)) {
    PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("Can't parse caps."), (NULL));
    return false;
  }
  // Borrowed from here on: |caps| stays writable for the positions below.
  pmf_caps_unref(spec.caps);
  spec.caps = caps;
  if (!pmf_pulse_fill_sample_spec(&spec, &self->sample_spec)) {
    PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("Invalid sample specification."), (NULL));
    return false;
  }

  MainLoopLock lock(self->mainloop);
  if (!self->context) {
    PMF_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Bad context"), (NULL));
    return false;
  }
  // A renegotiation comes through here with the old stream still present. It is freed first, so
  // the element holds one stream at a time.
  destroy_stream(self);
  pa_channel_map map;
  const pa_channel_map *m = nullptr;
  bool need_positions = false;
  if (pmf_structure_has_field(pmf_caps_get_structure(caps, 0), "channel-layout"))
    m = pmf_pulse_pmf_to_channel_map(&map, &spec);
  // Reached with m still NULL when the caps carry no layout or the layout could not be converted.
  // One and two channels have an obvious map. For more, such as 6, m stays NULL, libpulse picks
  // its default map, and the positions it chose are written back into the caps below.
  if (!m) {
    if (spec.channels == 1) {
      m = pa_channel_map_init_mono(&map);
    } else if (spec.channels == 2) {
      m = pa_channel_map_init_stereo(&map);
    } else {
      need_positions = true;
    }
  }
  pmf::pulseaudio::ConnectionSettings settings(G_OBJECT(self), fields_of(self));
  self->stream = settings.proplist
                     ? pa_stream_new_with_proplist(self->context, "Record Stream",
                                                   &self->sample_spec, m, settings.proplist)
                     : pa_stream_new(self->context, "Record Stream", &self->sample_spec, m);
  if (!self->stream) {
    PMF_ELEMENT_ERROR(
        self, RESOURCE, FAILED,
        ("Failed to create stream: %s", pmf::pulseaudio::context_error(self->context)), (NULL));
    return false;
  }
  if (need_positions)
    pmf_pulse_channel_map_to_pmf(pa_stream_get_channel_map(self->stream), &spec);
  PMF_DEBUG_OBJECT(self, "Caps are %" PMF_PTR_FORMAT, caps);

  // Set before the stream is connected, so no state change goes unseen by wait_stream_ready().
  // This callback takes the main loop as its user data, the ones after it take the element.
  pa_stream_set_state_callback(self->stream, pmf::pulseaudio::signal_on_stream_state,
                               self->mainloop);
  pa_stream_set_read_callback(self->stream, stream_request_cb, self);
  pa_stream_set_underflow_callback(self->stream, pmf::pulseaudio::log_underflow, self);
  pa_stream_set_overflow_callback(self->stream, pmf::pulseaudio::log_overflow, self);
  pa_stream_set_latency_update_callback(self->stream, pmf::pulseaudio::log_latency_update, self);
  return true;
}

// --- the base source ---------------------------------------------------------------------------

gboolean negotiate(PmfBaseSrc *basesrc) noexcept {
  // Settles on one format and creates the stream for it. The stream comes before the caps are set
  // on the pad, because create_stream() may still add channel positions to them.
  PmfPulseSrc *self = as_src(basesrc);
  PmfPad *pad = PMF_BASE_SRC_PAD(basesrc);
  PmfCaps *thiscaps = pmf_pad_get_caps(pad);
  // Nothing specific to agree on counts as success, but no stream is made on this path.
  if (!thiscaps || pmf_caps_is_any(thiscaps)) {
    PMF_DEBUG_OBJECT(self, "no negotiation needed");
    if (thiscaps)
      pmf_caps_unref(thiscaps);
    return TRUE;
  }
  PmfCaps *caps = thiscaps;
  // Without a peer the pad's own caps stand. The intersection is a new object, so both inputs are
  // released and one reference is left to free at the end.
  if (PmfCaps *peercaps = pmf_pad_peer_get_caps(pad)) {
    caps = pmf_caps_intersect(thiscaps, peercaps);
    pmf_caps_unref(peercaps);
    pmf_caps_unref(thiscaps);
  }
  caps = pmf_caps_make_writable(caps);
  // One structure has to remain: fixating must end in a single format, and create_stream() looks
  // at structure 0 alone.
  pmf_caps_truncate(caps);
  if (pmf_caps_is_empty(caps)) {
    pmf_caps_unref(caps);
    return FALSE;
  }
  pmf_pad_fixate_caps(pad, caps);
  PMF_DEBUG_OBJECT(self, "fixated to: %" PMF_PTR_FORMAT, caps);
  // Stays FALSE if fixating leaves the caps neither fixed nor ANY, since no sample specification
  // can be built from a range.
  gboolean result = FALSE;
  if (pmf_caps_is_any(caps))
    result = TRUE;
  else if (pmf_caps_is_fixed(caps))
    result = create_stream(self, caps) && pmf_pad_set_caps(pad, caps);
  pmf_caps_unref(caps);
  return result;
}

// --- the audio source's device, ring buffer's lock held ----------------------------------------

gboolean src_open(PmfAudioSrc *base) noexcept {
  PmfPulseSrc *self = as_src(base);
  return pmf::pulseaudio::open_device(PMF_ELEMENT(self), self->mainloop, fields_of(self),
                                      &self->context);
}

gboolean src_close(PmfAudioSrc *asrc) noexcept {
  PmfPulseSrc *self = as_src(asrc);
  // No loop means there is no context or stream to free, and no lock to take.
  if (!self->mainloop)
    return TRUE;
  MainLoopLock lock(self->mainloop);
  // The stream belongs to the context, so it goes first.
  destroy_stream(self);
  pmf::pulseaudio::free_context(&self->context);
  return TRUE;
}

gboolean src_prepare(PmfAudioSrc *asrc, PmfRingBufferSpec *spec) noexcept {
  // Connects the stream that negotiate() created, waits until the server accepts it, then fits the
  // ring buffer's layout to the fragment size granted. A missing stream means negotiation made
  // none or an earlier prepare failed.
  PmfPulseSrc *self = as_src(asrc);
  MainLoopLock lock(self->mainloop);
  if (!self->stream) {
    PMF_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Bad context"), (NULL));
    return FALSE;
  }
  pa_buffer_attr wanted;
  // The value -1 leaves a field to the server. For recording, fragsize is the field that counts
  // besides maxlength: asking for one segment per fragment keeps deliveries in step with the ring
  // buffer's reads.
  wanted.maxlength = guint32(-1);
  wanted.tlength = guint32(-1);
  wanted.prebuf = 0;
  wanted.minreq = guint32(-1);
  wanted.fragsize = guint32(spec->segsize);
  PMF_INFO_OBJECT(self, "maxlength: %d", gint(wanted.maxlength));
  PMF_INFO_OBJECT(self, "tlength:   %d", gint(wanted.tlength));
  PMF_INFO_OBJECT(self, "prebuf:    %d", gint(wanted.prebuf));
  PMF_INFO_OBJECT(self, "minreq:    %d", gint(wanted.minreq));
  PMF_INFO_OBJECT(self, "fragsize:  %d", gint(wanted.fragsize));

  pmf::pulseaudio::ConnectionSettings settings(G_OBJECT(self), fields_of(self));
  const int connected =
      pa_stream_connect_record(self->stream, settings.device, &wanted, kRecordFlags);
  bool ready = connected >= 0;
  if (ready) {
    // Mirrors PA_STREAM_START_CORKED. If FALSE were left over from an earlier stream, the uncork
    // on the way to PLAYING would be skipped as already done and no data would ever arrive.
    self->corked = TRUE;
    // Connecting merely sends the request; the index and the granted buffer attributes exist once
    // the stream is ready. The wait releases the lock, so the main-loop thread can go on.
    ready = pmf::pulseaudio::wait_stream_ready(self->mainloop, self->stream);
  }
  if (!ready) {
    PMF_ELEMENT_ERROR(
        self, RESOURCE, FAILED,
        ("Failed to connect stream: %s", pmf::pulseaudio::context_error(self->context)), (NULL));
    // Frees the stream, so preparing again needs a new negotiation first.
    destroy_stream(self);
    return FALSE;
  }
  self->source_output_idx = pa_stream_get_index(self->stream);
  g_object_notify(G_OBJECT(self), "source-output-index");

  const pa_buffer_attr *actual = pa_stream_get_buffer_attr(self->stream);
  PMF_INFO_OBJECT(self, "tlength:   %d (wanted: %d)", gint(actual->tlength), gint(wanted.tlength));
  PMF_INFO_OBJECT(self, "minreq:    %d (wanted %d)", gint(actual->minreq), gint(wanted.minreq));
  PMF_INFO_OBJECT(self, "fragsize:  %d (wanted %d)", gint(actual->fragsize), gint(wanted.fragsize));
  // A server that grants no fragment size leaves the ring buffer's layout as it is.
  if (const guint32 segsize =
          pmf::pulseaudio::record_segment_size(actual->fragsize, wanted.fragsize)) {
    // With 8192 bytes wanted and 3000 granted, the segment becomes 6000 bytes, two whole
    // fragments. A maxlength of 65536 then gives 65536 / 6000 = 10 segments, rounded down. The
    // enclosing test also keeps a zero out of this division.
    spec->segsize = gint(segsize);
    spec->segtotal = gint(actual->maxlength / segsize);
  }
  return TRUE;
}

gboolean src_unprepare(PmfAudioSrc *asrc) noexcept {
  PmfPulseSrc *self = as_src(asrc);
  MainLoopLock lock(self->mainloop);
  destroy_stream(self);
  // The pointer leads into memory of the stream just freed. Clearing it makes the first read of
  // the next stream peek afresh.
  self->read_buffer = nullptr;
  self->read_buffer_length = 0;
  return TRUE;
}

// Reader thread.
gint src_read(PmfAudioSrc *asrc, gpointer data, guint length) noexcept {
  // Returns either the full length or -1, never a short count. The lock is held throughout except
  // while waiting, so in_read and paused change only between steps.
  PmfPulseSrc *self = as_src(asrc);
  MainLoopLock lock(self->mainloop);
  self->in_read = TRUE;
  // Clears the flag on every return path. It is declared after the lock and therefore destroyed
  // before it, so the flag changes with the lock still held.
  struct ClearInRead {
    PmfPulseSrc *self;
    ~ClearInRead() { self->in_read = FALSE; }
  } clear_in_read{self};

  if (self->paused) {
    PMF_DEBUG_OBJECT(self, "we are paused");
    return -1;
  }
  auto *out = static_cast<guint8 *>(data);
  guint left = length;
  // For 1000 bytes with fragments of 600, the first pass copies 600 and drops that fragment. The
  // second copies 400 and leaves 200 in read_buffer, which the next call uses before it peeks
  // again.
  while (left > 0) {
    while (!self->read_buffer) {
      // Tested again after each wakeup, because a failed or ended stream also signals the loop and
      // would otherwise be waited on forever.
      if (is_dead(self, true))
        return -1;
      // Peeking doesn't consume. It gives data, or NULL with a length for a hole in the recording,
      // or NULL with length 0 when nothing has arrived; each case is handled differently below.
      if (pa_stream_peek(self->stream, &self->read_buffer, &self->read_buffer_length) < 0) {
        PMF_ELEMENT_ERROR(
            self, RESOURCE, FAILED,
            ("pa_stream_peek() failed: %s", pmf::pulseaudio::context_error(self->context)), (NULL));
        self->read_buffer = nullptr;
        return -1;
      }
      if (self->read_buffer && self->read_buffer_length > 0) {
        PMF_LOG_OBJECT(self, "have data of %lu bytes", gulong(self->read_buffer_length));
        break;
      }
      if (!self->read_buffer && self->read_buffer_length > 0) {
        // A hole: drop it and look again.
        self->read_buffer_length = 0;
        if (pa_stream_drop(self->stream) < 0) {
          PMF_ELEMENT_ERROR(
              self, RESOURCE, FAILED,
              ("pa_stream_drop() failed: %s", pmf::pulseaudio::context_error(self->context)),
              (NULL));
          return -1;
        }
        continue;
      }
      // Nothing was peeked, so nothing may be dropped: pa_stream_drop() is valid only after a peek
      // that returned a length.
      self->read_buffer = nullptr;
      PMF_LOG_OBJECT(self, "waiting for data");
      // Gives up the lock while asleep and holds it again on return. New data, a stream state
      // change and a pause all end the wait, hence the check of paused here and the other checks
      // at the top of the loop.
      pa_threaded_mainloop_wait(self->mainloop);
      if (self->paused)
        return -1;
    }
    const size_t n = MIN(size_t(left), self->read_buffer_length);
    memcpy(out, self->read_buffer, n);
    out += n;
    left -= guint(n);
    self->read_buffer = static_cast<const guint8 *>(self->read_buffer) + n;
    self->read_buffer_length -= n;
    // The fragment is given back only when used up, since read_buffer points into it until then.
    if (self->read_buffer_length == 0) {
      self->read_buffer = nullptr;
      if (pa_stream_drop(self->stream) < 0) {
        PMF_ELEMENT_ERROR(
            self, RESOURCE, FAILED,
            ("pa_stream_drop() failed: %s", pmf::pulseaudio::context_error(self->context)), (NULL));
        return -1;
      }
    }
  }
  return gint(length);
}

guint src_delay(PmfAudioSrc *asrc) noexcept {
  PmfPulseSrc *self = as_src(asrc);
  // The delay can be asked for before the loop exists; 0 then means nothing is buffered.
  if (!self->mainloop)
    return 0;
  MainLoopLock lock(self->mainloop);
  if (is_dead(self, true)) {
    PMF_DEBUG_OBJECT(self, "the server is dead");
    return 0;
  }
  return pmf::pulseaudio::latency_frames(PMF_OBJECT(self), self->stream, self->sample_spec.rate);
}

// A read waiting for data returns once this is set.
void pause_reads(PmfElement *element) noexcept {
  PmfPulseSrc *self = as_src(element);
  // The caller holds the lock: src_reset() directly, or flush_stream(), which gets this function
  // as its before_wait. The flag stays set until the change to PLAYING clears it.
  pmf::pulseaudio::assert_held_by_caller(self->mainloop);
  self->paused = TRUE;
  if (self->in_read)
    pa_threaded_mainloop_signal(self->mainloop, 0);
}

void src_reset(PmfAudioSrc *asrc) noexcept {
  PmfPulseSrc *self = as_src(asrc);
  if (!self->mainloop)
    return;
  MainLoopLock lock(self->mainloop);
  PMF_DEBUG_OBJECT(self, "reset");
  // There is nothing to flush, but a reader must still be told to return.
  if (!self->stream) {
    pause_reads(PMF_ELEMENT(self));
    return;
  }
  // pause_reads runs after the flush is requested and before its answer is awaited, so a blocked
  // reader is let go even if the server is slow or gone.
  pmf::pulseaudio::flush_stream(PMF_ELEMENT(self), self->mainloop, self->context, self->stream,
                                pause_reads);
}

// --- the element -------------------------------------------------------------------------------

void free_mainloop(PmfPulseSrc *self) {
  // The stream has to go while the context still lives, so its removal is handed in as a step that
  // expects the lock to be held.
  pmf::pulseaudio::close_stream_connection(&self->mainloop, &self->context, [self] {
    pmf::pulseaudio::assert_held_by_caller(self->mainloop);
    destroy_stream(self);
  });
}

void free_mixer(PmfPulseSrc *self) {
  // Clearing the pointer makes a second call harmless, as when finalize() follows a change to
  // NULL.
  if (self->mixer) {
    pmf_pulsemixer_ctrl_free(self->mixer);
    self->mixer = nullptr;
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfPulseSrc *self = as_src(element);
  // Work the base class depends on is done before chaining up, and what it may still be using is
  // released after.
  switch (transition) {
    case PMF_STATE_CHANGE_NULL_TO_READY: {
      // src_open() connects through this loop, so it has to run before the base class handles the
      // transition.
      if (!self->mainloop) {
        self->mainloop = pmf::pulseaudio::start_mainloop();
        if (!self->mainloop) {
          PMF_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Failed to create main loop"), (NULL));
          return PMF_STATE_CHANGE_FAILURE;
        }
      }
      if (!self->mixer) {
        pmf::pulseaudio::ConnectionSettings settings(G_OBJECT(self), fields_of(self));
        self->mixer = pmf_pulsemixer_ctrl_new(G_OBJECT(self), settings.server, settings.device,
                                              PMF_PULSEMIXER_SOURCE, nullptr, nullptr);
      }
      break;
    }
    case PMF_STATE_CHANGE_PAUSED_TO_PLAYING: {
      MainLoopLock lock(self->mainloop);
      PMF_DEBUG_OBJECT(self, "playing");
      // Cleared before uncorking, so that reads are accepted by the time data flows. Without a
      // negotiated stream there is nothing to uncork.
      self->paused = FALSE;
      if (self->stream)
        set_corked(self, false);
      break;
    }
    // Pausing has two halves: the stream is corked here, before the base class pauses, and reads
    // are ended afterwards, when paused is set and the reader woken.
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED: {
      MainLoopLock lock(self->mainloop);
      PMF_DEBUG_OBJECT(self, "corking");
      if (self->stream)
        set_corked(self, true);
      break;
    }
    default:
      break;
  }

  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_pulsesrc_parent_class)->change_state(element, transition);

  switch (transition) {
    case PMF_STATE_CHANGE_NULL_TO_READY:
      // Nothing of a failed start stays behind, no thread either.
      if (ret == PMF_STATE_CHANGE_FAILURE) {
        free_mixer(self);
        free_mainloop(self);
      }
      break;
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED: {
      MainLoopLock lock(self->mainloop);
      PMF_DEBUG_OBJECT(self, "pausing");
      self->paused = TRUE;
      // A corked stream delivers nothing, so a reader already waiting would sleep on without this
      // signal.
      if (self->in_read) {
        PMF_DEBUG_OBJECT(self, "signal read");
        pa_threaded_mainloop_signal(self->mainloop, 0);
      }
      break;
    }
    case PMF_STATE_CHANGE_READY_TO_NULL:
      // Follows the base class, which is done with the device by now; the loop goes last.
      free_mixer(self);
      free_mainloop(self);
      break;
    default:
      break;
  }
  return ret;
}

// --- properties ------------------------------------------------------------------------------

gchar *device_name(PmfPulseSrc *self) {
  // The result must be a string of its own, because get_property() hands it to
  // g_value_take_string(), which takes ownership.
  return pmf::pulseaudio::device_description(PMF_ELEMENT(self), &self->mainloop, &self->context,
                                             fields_of(self), false, &self->device_description);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  if (!pmf::pulseaudio::set_shared_property(object, fields_of(as_src(object)), prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfPulseSrc *self = as_src(object);
  if (pmf::pulseaudio::get_shared_property(object, fields_of(self), prop_id, value))
    return;
  if (prop_id == pmf::pulseaudio::kPropDeviceName)
    g_value_take_string(value, device_name(self));
  else if (prop_id == PROP_SOURCE_OUTPUT_INDEX)
    g_value_set_uint(value, self->source_output_idx);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void finalize(GObject *object) noexcept {
  PmfPulseSrc *self = as_src(object);
  // The mixer and the loop's thread end first, so no callback can reach the element while its
  // strings are freed.
  free_mixer(self);
  free_mainloop(self);
  g_free(self->device_description);
  pmf::pulseaudio::free_shared_properties(fields_of(self));
  G_OBJECT_CLASS(pmf_pulsesrc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_pulsesrc_class_init(PmfPulseSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  pmf::pulseaudio::install_shared_properties(gobject_class,
                                             "The PulseAudio source device to connect to");
  // Read-only for applications. Changes are announced by src_prepare(), when a stream is ready,
  // and by destroy_stream().
  g_object_class_install_property(
      gobject_class, PROP_SOURCE_OUTPUT_INDEX,
      g_param_spec_uint("source-output-index", "source output index",
                        "The index of the PulseAudio source output corresponding to this record "
                        "stream",
                        0, G_MAXUINT, PA_INVALID_INDEX,
                        GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "PulseAudio Audio Source", "Source/Audio",
                                       "Captures audio from a PulseAudio server",
                                       "Plumora developers");

  PMF_BASE_SRC_CLASS(klass)->negotiate = negotiate;

  PmfAudioSrcClass *audiosrc_class = PMF_AUDIO_SRC_CLASS(klass);
  audiosrc_class->open = src_open;
  audiosrc_class->prepare = src_prepare;
  audiosrc_class->unprepare = src_unprepare;
  audiosrc_class->close = src_close;
  audiosrc_class->read = src_read;
  audiosrc_class->delay = src_delay;
  audiosrc_class->reset = src_reset;
}

static void pmf_pulsesrc_init(PmfPulseSrc *self) {
  // GObject zero-fills the instance, so the pointers and flags start as NULL and FALSE; what is
  // set here needs another start value.
  pmf::pulseaudio::init_shared_settings(&self->settings);
  self->source_output_idx = PA_INVALID_INDEX;
  pa_sample_spec_init(&self->sample_spec);
  self->probe = pmf_pulseprobe_new(G_OBJECT(self), G_OBJECT_GET_CLASS(self),
                                   pmf::pulseaudio::kPropDevice, nullptr, FALSE, TRUE);
  pmf_base_audio_src_set_slave_method(PMF_BASE_AUDIO_SRC(self), PMF_BASE_AUDIO_SRC_SLAVE_SKEW);
}
