// PmfNasSink: audio played on a NAS server.

#include "plugins-teskor/ext/nas/pmfnassink.h"

#include <audio/soundlib.h>
#include <pmf/cxx/ref.h>
#include <poll.h>

#include <new>
#include <utility>

// Plays raw integer audio on a NAS server at the pace the server asks for. open connects, prepare
// builds and starts a flow for the stream's format, write sends samples and close ends both flow
// and connection. Server events are the way back: flush dispatches them to event_handler, which
// adds the bytes asked for to need_data, and write spends that credit. server_lock guards the
// connection, the flow, the credit and the handler; helpers marked PMF_REQUIRES expect it to be
// held already.
PmfDebugCategory *nas_debug = nullptr;
#define PMF_CAT_DEFAULT nas_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, "
                    "width = (int) 16, depth = (int) 16, rate = (int) [ 1000, 96000 ], "
                    "channels = (int) [ 1, 2 ]; "
                    "audio/x-raw-int, signed = (boolean) FALSE, width = (int) 8, depth = (int) 8, "
                    "rate = (int) [ 1000, 96000 ], channels = (int) [ 1, 2 ]"));

enum { PROP_0, PROP_MUTE, PROP_HOST };

// Ring-buffer formats and their libaudio formats.
struct FormatRow {
  PmfBufferFormat format;
  int nas;
};
// Wider than the pad template, which lets through only unsigned 8 bit and signed 16 bit in the
// host's byte order.
constexpr FormatRow kFormats[] = {
    {PMF_S8, AuFormatLinearSigned8},           {PMF_U8, AuFormatLinearUnsigned8},
    {PMF_S16_LE, AuFormatLinearSigned16LSB},   {PMF_S16_BE, AuFormatLinearSigned16MSB},
    {PMF_U16_LE, AuFormatLinearUnsigned16LSB}, {PMF_U16_BE, AuFormatLinearUnsigned16MSB},
};

// Gives -1 for a format without a row, which prepare turns into a settings error.
int nas_format(PmfBufferFormat format) {
  for (const FormatRow &row : kFormats)
    if (row.format == format)
      return row.nas;
  return -1;
}

// The ring buffer's segments.
constexpr int kSegments = 4;

// How long to wait for the server's next event: events come with the flow's low-water marks;
// a server that has none to send must not hold the streaming thread for ever.
constexpr int kEventWaitMs = 200;

// Takes and dispatches one event of the server, waiting for one a short while at most.
void flush(PmfNasSink *self) PMF_REQUIRES(self->server_lock) {
  // This query also sends the requests still waiting in libaudio's output buffer; without that the
  // server could not answer them during the wait below.
  if (!AuEventsQueued(self->audio, AuEventsQueuedAfterFlush)) {
    struct pollfd fd = {AuServerConnectionNumber(self->audio), POLLIN, 0};
    // A timeout and a poll error both end the call. Readable data need not be a whole event, so
    // the queue is looked at again: AuNextEvent would block on an empty one.
    if (poll(&fd, 1, kEventWaitMs) <= 0 || !AuEventsQueued(self->audio, AuEventsQueuedAfterReading))
      return;
  }
  AuEvent event;
  // AuTrue takes the event off the queue, so it is not dispatched twice.
  AuNextEvent(self->audio, AuTrue, &event);
  AuDispatchEvent(self->audio, &event);
}

// Drops the handler of a flow the server did not report stopped.
void unregister_handler(PmfNasSink *self) PMF_REQUIRES(self->server_lock) {
  // The field is cleared along with the handler, so a second call does nothing.
  if (self->handler)
    AuUnregisterEventHandler(self->audio, std::exchange(self->handler, nullptr));
}

// Only gives the flow back; prepare and close stop it beforehand. The 0 left in the field tells
// the other methods that there is no flow.
void release_flow(PmfNasSink *self) PMF_REQUIRES(self->server_lock) {
  AuReleaseScratchFlow(self->audio, std::exchange(self->flow, 0), nullptr);
}

// Called by AuDispatchEvent, which flush() calls with the server lock held.
AuBool event_handler(AuServer *aud, AuEvent *event,
                     AuEventHandlerRec *handler) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  // The pointer that prepare passed when it registered the handler.
  auto *self = static_cast<PmfNasSink *>(handler->data);
  if (event->type != AuEventTypeElementNotify)
    return AuTrue;
  const auto *notify = reinterpret_cast<const AuElementNotifyEvent *>(event);
  switch (notify->kind) {
    case AuElementNotifyKindLowWater:
      // Credit adds up until write spends it: notices of 8000 and 4000 bytes with no write between
      // them allow 12000.
      self->need_data += notify->num_bytes;
      break;
    case AuElementNotifyKindState:
      switch (notify->cur_state) {
        case AuStateStop:
          if (self->flow) {
            if (notify->reason == AuReasonEOF)
              AuStopFlow(aud, self->flow, nullptr);
            release_flow(self);
          }
          // The handler removes itself and clears the field, so that unregister_handler does not
          // remove it a second time.
          AuUnregisterEventHandler(aud, handler);
          self->handler = nullptr;
          break;
        case AuStatePause:
          // For the four data-related reasons the paused flow still wants num_bytes, which count
          // as credit just like a low-water notice, so the next write can refill it.
          switch (notify->reason) {
            case AuReasonUnderrun:
            case AuReasonOverrun:
            case AuReasonEOF:
            case AuReasonWatermark:
              self->need_data += notify->num_bytes;
              break;
            case AuReasonHardware:
              // A setting of libaudio's sound library decides whether a flow paused by the
              // hardware goes on or ends.
              if (AuSoundRestartHardwarePauses)
                AuStartFlow(aud, self->flow, nullptr);
              else
                AuStopFlow(aud, self->flow, nullptr);
              break;
            default:
              break;
          }
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return AuTrue;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfNasSink *self = PMF_NAS_SINK(object);
  switch (prop_id) {
    case PROP_MUTE:
      self->mute = g_value_get_boolean(value);
      break;
    case PROP_HOST: {
      const gchar *host = g_value_get_string(value);
      // A null host stands for the environment: AUDIOSERVER if set, else DISPLAY, else it stays
      // null. The lookup happens when the property is set, and the result is used by the next
      // open.
      if (!host)
        host = g_getenv("AUDIOSERVER") ? g_getenv("AUDIOSERVER") : g_getenv("DISPLAY");
      // The new copy is made before the old string is freed, and the field never holds a freed
      // pointer.
      g_free(std::exchange(self->host, g_strdup(host)));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfNasSink *self = PMF_NAS_SINK(object);
  switch (prop_id) {
    case PROP_MUTE:
      g_value_set_boolean(value, self->mute);
      break;
    case PROP_HOST:
      // After a null was set, this reports the name found in the environment.
      g_value_set_string(value, self->host);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Without a connection the answer is the whole template; with one, each structure's rate is
// narrowed to what the server plays.
PmfCaps *get_caps(PmfBaseSink *base) noexcept {
  PmfNasSink *self = PMF_NAS_SINK(base);
  pmf::CapsRef templ(pmf::kAdopt, pmf_static_pad_template_get_caps(&sink_template));
  // The rates the server plays.
  int min, max;
  {
    // Held for the questions to the server only; the caps work below touches nothing shared.
    pmf::MutexGuard guard(&self->server_lock);
    if (!self->audio)
      return pmf_caps_copy(templ.get());
    min = AuServerMinSampleRate(self->audio);
    max = AuServerMaxSampleRate(self->audio);
  }
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_copy(templ.get()));
  for (guint i = 0; i < pmf_caps_get_size(caps.get()); ++i) {
    PmfStructure *structure = pmf_caps_get_structure(caps.get(), i);
    // Equal limits are written as one fixed rate, since there is no range between them.
    if (min == max)
      pmf_structure_set(structure, "rate", G_TYPE_INT, max, nullptr);
    else
      pmf_structure_set(structure, "rate", PMF_TYPE_INT_RANGE, min, max, nullptr);
  }
  // The server's limits may reach beyond the template's. A server playing 500 to 48000 Hz would
  // end up as 1000 to 48000.
  return pmf_caps_intersect(caps.get(), templ.get());
}

gboolean open(PmfAudioSink *sink) noexcept {
  PmfNasSink *self = PMF_NAS_SINK(sink);
  pmf::MutexGuard guard(&self->server_lock);
  PMF_DEBUG_OBJECT(self, "opening, host = '%s'", self->host ? self->host : "");
  char *reason = nullptr;
  self->audio = AuOpenServer(self->host, 0, nullptr, 0, nullptr, &reason);
  if (!self->audio) {
    PMF_DEBUG_OBJECT(self, "opening failed");
    // Asks libaudio which server the host setting leads to, so that the message can name it even
    // when host is null.
    const char *server = AuServerName(self->host);
    PMF_ELEMENT_ERROR(
        self, RESOURCE, OPEN_WRITE,
        ("Could not connect to the NAS server \"%s\".", server && *server ? server : "(none set)"),
        ("%s", reason ? reason : "the server did not answer"));
    // libaudio allocated the text, so AuFree releases it, after the error message has used it.
    if (reason)
      AuFree(reason);
    return FALSE;
  }
  // Flow ids and credit belong to one connection, so nothing may carry over from an earlier one.
  self->flow = 0;
  self->need_data = 0;
  PMF_DEBUG_OBJECT(self, "opened audio device");
  return TRUE;
}

// A scratch flow without elements, reconnecting once when the first one has some.
AuFlowID scratch_flow(PmfNasSink *self) PMF_REQUIRES(self->server_lock) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    AuFlowID flow = AuGetScratchFlow(self->audio, nullptr);
    if (!flow)
      return 0;
    AuBool clocked;
    int count = 0;
    AuStatus status;
    AuElement *elements = AuGetElements(self->audio, flow, &clocked, &count, &status);
    // Only the count matters here; the element list is libaudio's allocation and is freed at once.
    if (elements)
      AuFreeElements(self->audio, count, elements);
    if (count == 0)
      return flow;
    PMF_DEBUG_OBJECT(self, "GetElements status: %i", status);
    unregister_handler(self);
    AuCloseServer(std::exchange(self->audio, nullptr));
    if (!open(PMF_AUDIO_SINK(self)))
      return 0;
  }
  return 0;
}

// Replaces the flow of an earlier format by a new one. The order matters: the old flow goes first,
// the elements are set before the start, and the handler is in place before the server can report
// on the flow.
gboolean prepare(PmfAudioSink *sink, PmfRingBufferSpec *spec) noexcept {
  PmfNasSink *self = PMF_NAS_SINK(sink);
  pmf::MutexGuard guard(&self->server_lock);
  memset(spec->silence_sample, 0, MIN(gsize(spec->bytes_per_sample), sizeof spec->silence_sample));
  PMF_DEBUG_OBJECT(self, "Sample %d", spec->bytes_per_sample);
  // With no connection there is nothing to set up; write drops its data in that state.
  if (!self->audio)
    return TRUE;
  if (self->flow) {
    PMF_DEBUG_OBJECT(self, "flushing buffer");
    flush(self);
    AuStopFlow(self->audio, self->flow, nullptr);
    release_flow(self);
  }
  const int format = nas_format(spec->format);
  if (format < 0) {
    PMF_ELEMENT_ERROR(self, RESOURCE, SETTINGS, (nullptr),
                      ("Unable to get format %d", spec->format));
    return FALSE;
  }
  PMF_DEBUG_OBJECT(self, "Format: %d %d\n", spec->format, format);
  self->flow = scratch_flow(self);
  if (!self->flow) {
    PMF_DEBUG_OBJECT(self, "couldn't get flow");
    return FALSE;
  }
  // The server buffers 2 s; so does the ring buffer, in several segments: a segment the device
  // thread is writing cannot take new samples, and with one segment every sample would come
  // while it does and be dropped.
  const int samples = 2 * spec->rate;
  spec->segtotal = kSegments;
  // For 44100 Hz, 16 bit stereo, samples is 88200, so a segment is 22050 frames of 4 bytes, 88200
  // bytes, and the four make 352800. Dividing before multiplying keeps segments to whole frames:
  // at 11025 Hz, 22050 / 4 gives 5512.
  spec->segsize = spec->bytes_per_sample * (samples / kSegments);
  PMF_DEBUG_OBJECT(self, "Rate %d Format %d tracks %d bufs %d %d/%d w %d", spec->rate, format,
                   spec->channels, spec->segtotal, spec->segsize, spec->segtotal * spec->segsize,
                   spec->width);

  // 0 means that no device has been found yet.
  self->device = 0;
  for (int i = 0; i < AuServerNumDevices(self->audio); ++i) {
    AuDeviceAttributes *device = AuServerDevice(self->audio, i);
    // The first physical output with exactly the stream's channel count is taken; the flow does no
    // mixing up or down.
    if (AuDeviceKind(device) == AuComponentKindPhysicalOutput &&
        AuDeviceNumTracks(device) == spec->channels) {
      self->device = AuDeviceIdentifier(device);
      break;
    }
  }
  // The flow obtained above stays in its field, unstarted, and is released by the next prepare or
  // by close.
  if (!self->device) {
    PMF_DEBUG_OBJECT(self, "no device with %i tracks found", spec->channels);
    return FALSE;
  }

  AuElement elements[2];
  // Element 0 is where write delivers the samples. It holds the 2 s, and the low-water mark is set
  // in hundredths of that: 882 samples times the library's constant at 44100 Hz.
  AuMakeElementImportClient(&elements[0], spec->rate, format, spec->channels, AuTrue, samples,
                            samples / 100 * AuSoundPortLowWaterMark, 0, nullptr);
  // The second argument is the index of the input, the import element above.
  AuMakeElementExportDevice(&elements[1], 0, self->device, spec->rate, AuUnlimitedSamples, 0,
                            nullptr);
  AuSetElements(self->audio, self->flow, AuTrue, 2, elements, nullptr);
  // There is one field for the handler, so an older one must go before it is overwritten, or
  // nothing could unregister it any more.
  unregister_handler(self);
  // The ID mask limits the handler to events of this flow.
  self->handler = AuRegisterEventHandler(self->audio, AuEventHandlerIDMask, 0, self->flow,
                                         event_handler, reinterpret_cast<AuPointer>(self));
  AuStartFlow(self->audio, self->flow, nullptr);
  return TRUE;
}

// The flow is left alone here; the next prepare or close takes it down.
gboolean unprepare(PmfAudioSink *) noexcept {
  return TRUE;
}

// Returns how many bytes were taken, which may be fewer than |length|, or 0 while the server wants
// none.
gint write(PmfAudioSink *sink, gpointer data, guint length) noexcept {
  PmfNasSink *self = PMF_NAS_SINK(sink);
  pmf::MutexGuard guard(&self->server_lock);
  // Dispatching comes first because the events bring the credit checked below. With none queued
  // this can take up to kEventWaitMs.
  if (self->audio)
    flush(self);
  // Reporting the full length lets the stream run on while the data is dropped; the credit is not
  // touched.
  if (self->mute || !self->audio || !self->flow)
    return gint(length);
  if (self->need_data == 0)
    return 0;
  // With 3000 bytes of credit and 8192 offered, 3000 are sent and returned and the credit falls to
  // 0.
  const guint32 n = MIN(self->need_data, length);
  AuWriteElement(self->audio, self->flow, 0, n, data, AuFalse, nullptr);
  self->need_data -= n;
  // AuFalse keeps the events that arrive during the sync queued; they may carry new credit.
  if (n == length)
    AuSync(self->audio, AuFalse);
  return gint(n);
}

guint delay(PmfAudioSink *sink) noexcept {
  PMF_DEBUG_OBJECT(sink, "nas_sink_delay");
  return 0;
}

void reset(PmfAudioSink *sink) noexcept {
  PmfNasSink *self = PMF_NAS_SINK(sink);
  PMF_DEBUG_OBJECT(self, "reset");
  pmf::MutexGuard guard(&self->server_lock);
  if (self->audio)
    flush(self);
}

gboolean close(PmfAudioSink *sink) noexcept {
  PmfNasSink *self = PMF_NAS_SINK(sink);
  pmf::MutexGuard guard(&self->server_lock);
  // Closing twice, or after a failed open, succeeds without doing anything.
  if (!self->audio)
    return TRUE;
  if (self->flow) {
    flush(self);
    AuStopFlow(self->audio, self->flow, nullptr);
    release_flow(self);
  }
  self->need_data = 0;
  // Has to come before the connection closes, since unregistering needs it.
  unregister_handler(self);
  // The cleared pointer is how write, reset and get_caps see that the sink is closed.
  AuCloseServer(std::exchange(self->audio, nullptr));
  PMF_DEBUG_OBJECT(self, "closed audio device");
  return TRUE;
}

// Declared here and defined below G_DEFINE_TYPE, because its body needs pmf_nas_sink_parent_class.
void finalize(GObject *object) noexcept;

}  // namespace

G_DEFINE_TYPE(PmfNasSink, pmf_nas_sink, PMF_TYPE_AUDIO_SINK)

namespace {

void finalize(GObject *object) noexcept {
  PmfNasSink *self = PMF_NAS_SINK(object);
  g_free(self->host);
  // GObject frees the instance without running C++ destructors, so the mutex built in
  // pmf_nas_sink_init is destroyed by hand, before the parent's finalize.
  self->server_lock.~Mutex();
  G_OBJECT_CLASS(pmf_nas_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_nas_sink_class_init(PmfNasSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  // As construct properties both are set while the object is being created, so mute and host get
  // their first values through set_property and not in pmf_nas_sink_init.
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_MUTE,
      g_param_spec_boolean("mute", "mute", "Whether to mute playback", FALSE, flags));
  g_object_class_install_property(
      gobject_class, PROP_HOST,
      g_param_spec_string("host", "host",
                          "host running the NAS daemon (name of X/Terminal, default is "
                          "$AUDIOSERVER or $DISPLAY)",
                          nullptr, flags));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "NAS audio sink", "Sink/Audio",
                                       "Plays audio to a Network Audio Server",
                                       "Plumora developers <plumora-devel@lists.plumora.org>");
  PMF_BASE_SINK_CLASS(klass)->get_caps = get_caps;
  PmfAudioSinkClass *audio_class = PMF_AUDIO_SINK_CLASS(klass);
  audio_class->open = open;
  audio_class->prepare = prepare;
  audio_class->unprepare = unprepare;
  audio_class->write = write;
  audio_class->delay = delay;
  audio_class->reset = reset;
  audio_class->close = close;
}

static void pmf_nas_sink_init(PmfNasSink *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject hands over zeroed memory and runs no constructors, so the mutex is constructed in
  // place before anything can lock it.
  new (&self->server_lock) pmf::Mutex();
  self->handler = nullptr;
  self->audio = nullptr;
  self->flow = 0;
  self->need_data = 0;
}
