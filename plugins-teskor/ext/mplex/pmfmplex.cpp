// "mplex": MPEG video and audio elementary streams into an MPEG-1/2 program stream, over
// mjpegtools' mplex library run in the source pad's task.
#include "plugins-teskor/ext/mplex/pmfmplex.h"

#include <audiostrm.hpp>
#include <multiplexor.hpp>
#include <videostrm.hpp>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "plugins-teskor/ext/mplex/pmfmplex_private.h"
#include "plugins-teskor/ext/mplex/pmfmplexibitstream.h"
#include "plugins-teskor/ext/mplex/pmfmplexjob.h"
#include "plugins-teskor/ext/mplex/pmfmplexoutputstream.h"

#define PMF_CAT_DEFAULT mplex_debug

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpeg, systemstream = (boolean) true, mpegversion = (int) { 1, 2 }"));
PmfStaticPadTemplate video_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "video_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("video/mpeg, systemstream = (boolean) false, mpegversion = (int) { 1, 2 }"));
PmfStaticPadTemplate audio_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "audio_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ]; "
                    "audio/x-ac3; audio/x-dts; "
                    "audio/x-raw-int, endianness = (int) BIG_ENDIAN, signed = (boolean) TRUE, "
                    "width = (int) { 16, 20, 24 }, depth = (int) { 16, 20, 24 }, "
                    "rate = (int) { 48000, 96000 }, channels = (int) [ 1, 6 ]"));

// The library's standard read size (64 KiB) per fill of a pad's read buffer.
constexpr guint kReadBufferSize = 64 * 1024;
// A pad's streaming thread waits while its adapter holds this much that the library has not
// asked for: several fills of the read buffer.
constexpr guint kMaxQueued = 4 * kReadBufferSize;

}  // namespace

// Created at class set-up.
PMF_DEBUG_CATEGORY(mplex_debug);

G_DEFINE_TYPE(PmfMplex, pmf_mplex, PMF_TYPE_ELEMENT)

namespace {

PmfMplexJob *job_of(PmfMplex *mplex) {
  return static_cast<PmfMplexJob *>(mplex->job);
}

PmfMplexPad *mpad_of(PmfPad *pad) {
  return static_cast<PmfMplexPad *>(PMF_PAD_ELEMENT_PRIVATE(pad));
}

PmfMplex *mplex_of(PmfPad *pad) {
  return PMF_MPLEX(PMF_PAD_PARENT(pad));
}

// The library's kind of stream for caps accepted on a sink pad.
StreamKind kind_of(PmfCaps *caps) {
  const char *name = pmf_structure_get_name(pmf_caps_get_structure(caps, 0));
  if (!strcmp(name, "video/mpeg"))
    return MPEG_VIDEO;
  if (!strcmp(name, "audio/x-ac3"))
    return AC3_AUDIO;
  if (!strcmp(name, "audio/x-dts"))
    return DTS_AUDIO;
  if (!strcmp(name, "audio/x-raw-int"))
    return LPCM_AUDIO;
  return MPEG_AUDIO;
}

// The formats whose system stream is MPEG-1.
bool is_mpeg1_format(int format) {
  return format == MPEG_FORMAT_MPEG1 || format == MPEG_FORMAT_VCD ||
         format == MPEG_FORMAT_VCD_NSR || format == MPEG_FORMAT_VCD_STILL;
}

// Whether the first bytes of |bs| are a stream of |kind|, read without consuming them. LPCM has
// no header to look at.
bool looks_like(StreamKind kind, IBitStream &bs) {
  IBitStreamUndo start;
  bs.PrepareUndo(start);
  bool found = true;
  switch (kind) {
    case MPEG_VIDEO:
      found = VideoStream::Probe(bs);
      break;
    case MPEG_AUDIO:
      found = MPAStream::Probe(bs);
      break;
    case AC3_AUDIO:
      found = AC3Stream::Probe(bs);
      break;
    case DTS_AUDIO:
      found = DTSStream::Probe(bs);
      break;
    default:
      break;
  }
  bs.UndoChanges(start);
  return found;
}

// Fills the job's streams and parameters for the pads; false, with an error posted, when a
// pad's data is not the stream its caps announce (the library would end the process on it).
// The task, before the library runs.
bool build_job(PmfMplex *mplex, PmfMplexJob *job, const std::vector<PmfMplexPad *> &mpads) {
  bool usable = true;
  for (PmfMplexPad *mpad : mpads) {
    auto *bs = new PmfMplexIBitStream(mpad, kReadBufferSize);
    mpad->bs = bs;
    const StreamKind kind = kind_of(mpad->caps);
    // The library parses what is buffered: the stream's first bytes must be there.
    bs->ReadBuffer();
    if (usable && !looks_like(kind, *bs)) {
      PMF_ELEMENT_ERROR(
          mplex, STREAM, WRONG_TYPE, (NULL),
          ("the data on %s is not the stream its caps announce", PMF_PAD_NAME(mpad->pad)));
      usable = false;
    }
    // The library fails on video that ends before its look-ahead holds one whole picture.
    if (usable && kind == MPEG_VIDEO && !bs->ReadCompletePicture()) {
      if (bs->PadEnded()) {
        PMF_ELEMENT_ERROR(
            mplex, STREAM, FORMAT, (NULL),
            ("the video on %s ends before one complete picture", PMF_PAD_NAME(mpad->pad)));
      }
      usable = false;
    }
    job->streams.push_back(new JobStream(bs, kind));
    switch (kind) {
      case MPEG_VIDEO:
        ++job->video_tracks;
        job->video_param.push_back(job->bufsize ? VideoParams::Checked(unsigned(job->bufsize))
                                                : VideoParams::Default(unsigned(job->mux_format)));
        break;
      case LPCM_AUDIO: {
        const PmfStructure *structure = pmf_caps_get_structure(mpad->caps, 0);
        gint rate = 48000, channels = 2, width = 16;
        pmf_structure_get_int(structure, "rate", &rate);
        pmf_structure_get_int(structure, "channels", &channels);
        pmf_structure_get_int(structure, "width", &width);
        ++job->audio_tracks;
        ++job->lpcm_tracks;
        job->lpcm_param.push_back(
            LpcmParams::Checked(unsigned(rate), unsigned(channels), unsigned(width)));
        break;
      }
      default:
        ++job->audio_tracks;
        break;
    }
  }
  PMF_DEBUG_OBJECT(mplex, "job of %u video and %u audio streams", job->video_tracks,
                   job->audio_tracks);
  return usable;
}

// Gives back what build_job made. The task, after the library ran.
void clear_job(PmfMplexJob *job, const std::vector<PmfMplexPad *> &mpads) {
  for (JobStream *stream : job->streams)
    delete stream;
  for (VideoParams *params : job->video_param)
    delete params;
  for (LpcmParams *params : job->lpcm_param)
    delete params;
  job->streams.clear();
  job->video_param.clear();
  job->lpcm_param.clear();
  job->audio_tracks = job->video_tracks = job->lpcm_tracks = 0;
  for (PmfMplexPad *mpad : mpads) {
    delete static_cast<PmfMplexIBitStream *>(mpad->bs);
    mpad->bs = nullptr;
  }
}

// One library run per start. The source pad's task.
void loop(gpointer data) noexcept {
  auto *mplex = PMF_MPLEX(data);
  PmfMplexJob *job = job_of(mplex);
  std::vector<PmfMplexPad *> mpads;
  {
    pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
    for (GSList *l = mplex->pads; l; l = l->next)
      // A pad that ended before its caps came has nothing to multiplex.
      if (static_cast<PmfMplexPad *>(l->data)->caps)
        mpads.push_back(static_cast<PmfMplexPad *>(l->data));
  }

  PmfCaps *caps =
      pmf_caps_new_simple("video/mpeg", "systemstream", G_TYPE_BOOLEAN, TRUE, "mpegversion",
                          G_TYPE_INT, is_mpeg1_format(job->mux_format) ? 1 : 2, nullptr);
  const gboolean accepted = pmf_pad_set_caps(mplex->srcpad, caps);
  pmf_caps_unref(caps);
  if (!accepted) {
    PMF_ELEMENT_ERROR(mplex, CORE, NEGOTIATION, (NULL), ("downstream refused the output caps"));
    pmf_pad_push_event(mplex->srcpad, pmf_event_new_eos());
  } else {
    pmf_pad_push_event(mplex->srcpad,
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
    if (build_job(mplex, job, mpads)) {
      PmfMplexOutputStream output(mplex, mplex->srcpad);
      Multiplexor multiplexor(*job, output, nullptr);
      multiplexor.Multiplex();
    } else {
      pmf_pad_push_event(mplex->srcpad, pmf_event_new_eos());
    }
    clear_job(job, mpads);
  }
  {
    // The output is over: whatever still arrives is refused.
    pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
    mplex->eos = TRUE;
    pmf::mplex::signal_all_locked(lock, mplex);
  }
  PMF_DEBUG_OBJECT(mplex, "pausing multiplexing task");
  pmf_pad_pause_task(mplex->srcpad);
}

// What the pads' caps and ends allow.
enum class Outlook { kWait, kStart, kNothing };

Outlook outlook_locked(PmfMplex *mplex) PMF_REQUIRES(pmf::CMutex::of(&mplex->tlock)) {
  if (mplex->running)
    return Outlook::kWait;
  bool any_caps = false;
  for (GSList *l = mplex->pads; l; l = l->next) {
    auto *mpad = static_cast<PmfMplexPad *>(l->data);
    if (!mpad->caps && !mpad->eos)
      return Outlook::kWait;
    any_caps = any_caps || mpad->caps;
  }
  return any_caps ? Outlook::kStart : Outlook::kNothing;
}

// Starts the library once every pad has caps or has ended without them; ends the output when
// every pad ended without caps. Streaming thread of a sink pad.
void start_if_ready(PmfMplex *mplex) {
  Outlook outlook;
  {
    pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
    outlook = outlook_locked(mplex);
    if (outlook != Outlook::kWait)
      mplex->running = TRUE;
    if (outlook == Outlook::kNothing)
      mplex->eos = TRUE;
  }
  if (outlook == Outlook::kStart) {
    PMF_DEBUG_OBJECT(mplex, "every pad has caps: starting the multiplexer");
    pmf_pad_start_task(mplex->srcpad, loop, mplex);
  } else if (outlook == Outlook::kNothing) {
    PMF_DEBUG_OBJECT(mplex, "every pad ended without data");
    pmf_pad_push_event(mplex->srcpad, pmf_event_new_eos());
  }
}

// Streaming thread of |pad|.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfMplex *mplex = mplex_of(pad);
  PmfMplexPad *mpad = mpad_of(pad);
  {
    pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
    if (mpad->caps) {
      const bool same = pmf_caps_is_equal(mpad->caps, caps);
      if (!same)
        PMF_WARNING_OBJECT(mplex, "refused renegotiation on %s", PMF_PAD_NAME(pad));
      return same;
    }
    mpad->caps = pmf_caps_ref(caps);
  }
  start_if_ready(mplex);
  return TRUE;
}

// Streaming thread of |pad|.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfMplex *mplex = mplex_of(pad);
  PmfMplexPad *mpad = mpad_of(pad);
  pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
  if (mplex->srcresult != PMF_FLOW_OK) {
    pmf_buffer_unref(buffer);
    return mplex->srcresult;
  }
  if (mplex->eos || mpad->eos) {
    PMF_DEBUG_OBJECT(mplex, "ignoring buffer at end-of-stream on %s", PMF_PAD_NAME(pad));
    pmf_buffer_unref(buffer);
    return PMF_FLOW_UNEXPECTED;
  }
  pmf_adapter_push(mpad->adapter, buffer);
  lock.signal(&mpad->cond);
  // Room for more once the library has read some, unless it is waiting for more itself.
  while (pmf_adapter_available(mpad->adapter) >= kMaxQueued &&
         pmf_adapter_available(mpad->adapter) >= mpad->needed && !mplex->eos &&
         mplex->srcresult == PMF_FLOW_OK)
    lock.wait(&mpad->cond);
  return mplex->srcresult;
}

// Streaming thread of |pad|. The output's events come from the task.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfMplex *mplex = mplex_of(pad);
  PmfMplexPad *mpad = mpad_of(pad);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
    {
      pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
      mpad->eos = TRUE;
      lock.signal(&mpad->cond);
    }
    start_if_ready(mplex);
  }
  pmf_event_unref(event);
  return TRUE;
}

void free_mpad(PmfMplexPad *mpad) {
  g_object_unref(mpad->adapter);
  g_cond_clear(&mpad->cond);
  if (mpad->caps)
    pmf_caps_unref(mpad->caps);
  g_free(mpad);
}

// Application thread.
PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *) noexcept {
  auto *mplex = PMF_MPLEX(element);
  const bool video =
      templ == pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(element), "video_%d");
  gchar *name;
  {
    pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
    if (mplex->running) {
      PMF_WARNING_OBJECT(mplex, "refused a new pad: the multiplexer is running");
      return nullptr;
    }
    name = video ? g_strdup_printf("video_%d", mplex->num_vpads++)
                 : g_strdup_printf("audio_%d", mplex->num_apads++);
  }
  PmfPad *pad = pmf_pad_new_from_template(templ, name);
  g_free(name);

  auto *mpad = g_new0(PmfMplexPad, 1);
  mpad->pad = pad;
  mpad->adapter = pmf_adapter_new();
  g_cond_init(&mpad->cond);
  pmf_pad_set_element_private(pad, mpad);
  pmf_pad_set_setcaps_function(pad, setcaps);
  pmf_pad_set_chain_function(pad, chain);
  pmf_pad_set_event_function(pad, sink_event);
  {
    pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
    mplex->pads = g_slist_append(mplex->pads, mpad);
  }
  bool active;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    active = PMF_STATE(element) >= PMF_STATE_PAUSED || PMF_STATE_NEXT(element) == PMF_STATE_PAUSED;
  }
  if (active)
    pmf_pad_set_active(pad, TRUE);
  pmf_element_add_pad(element, pad);
  return pad;
}

// Application thread.
void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  auto *mplex = PMF_MPLEX(element);
  PmfMplexPad *mpad = mpad_of(pad);
  {
    pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
    if (mplex->running) {
      // The library reads this pad until the task ends.
      PMF_WARNING_OBJECT(mplex, "cannot release %s while the multiplexer runs", PMF_PAD_NAME(pad));
      return;
    }
    mplex->pads = g_slist_remove(mplex->pads, mpad);
  }
  pmf_pad_set_element_private(pad, nullptr);
  pmf_pad_set_active(pad, FALSE);
  pmf_element_remove_pad(element, pad);
  free_mpad(mpad);
}

// Application thread.
gboolean src_activate_push(PmfPad *pad, gboolean active) noexcept {
  auto *mplex = mplex_of(pad);
  if (active)
    return TRUE;
  {
    // Readers return what their pads hold, so the library run ends.
    pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
    mplex->eos = TRUE;
    pmf::mplex::signal_all_locked(lock, mplex);
  }
  return pmf_pad_stop_task(pad);
}

// With the task stopped.
void reset(PmfMplex *mplex) {
  pmf::TracedLock lock(&mplex->tlock, mplex_debug, mplex);
  mplex->eos = FALSE;
  mplex->srcresult = PMF_FLOW_OK;
  mplex->running = FALSE;
  for (GSList *l = mplex->pads; l; l = l->next) {
    auto *mpad = static_cast<PmfMplexPad *>(l->data);
    pmf_adapter_clear(mpad->adapter);
    mpad->eos = FALSE;
    mpad->needed = 0;
    if (mpad->caps)
      pmf_caps_unref(mpad->caps);
    mpad->caps = nullptr;
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(PMF_MPLEX(element));
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_mplex_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY && ret != PMF_STATE_CHANGE_FAILURE)
    reset(PMF_MPLEX(element));
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *) noexcept {
  job_of(PMF_MPLEX(object))->setProperty(prop_id, value);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *) noexcept {
  job_of(PMF_MPLEX(object))->getProperty(prop_id, value);
}

void finalize(GObject *object) noexcept {
  auto *mplex = PMF_MPLEX(object);
  GSList *pads;
  {
    pmf::MutexGuard guard(&mplex->tlock);
    pads = std::exchange(mplex->pads, nullptr);
  }
  g_slist_free_full(pads, [](gpointer mpad) { free_mpad(static_cast<PmfMplexPad *>(mpad)); });
  delete job_of(mplex);
  mplex->job = nullptr;
  g_mutex_clear(&mplex->tlock);
  G_OBJECT_CLASS(pmf_mplex_parent_class)->finalize(object);
}

}  // namespace

static void pmf_mplex_class_init(PmfMplexClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(mplex_debug, "mplex", 0, "MPEG video/audio combining element");

  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  PmfMplexJob::initProperties(gobject_class);
  element_class->change_state = change_state;
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;

  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&src_template));
  pmf_element_class_add_pad_template(element_class,
                                     pmf_static_pad_template_get(&video_sink_template));
  pmf_element_class_add_pad_template(element_class,
                                     pmf_static_pad_template_get(&audio_sink_template));
  pmf_element_class_set_details_simple(element_class, "mplex video multiplexer", "Codec/Muxer",
                                       "High-quality MPEG/DVD/SVCD/VCD video/audio multiplexer",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_mplex_init(PmfMplex *mplex) {
  mplex->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(mplex->srcpad);
  pmf_pad_set_activatepush_function(mplex->srcpad, src_activate_push);
  pmf_element_add_pad(PMF_ELEMENT(mplex), mplex->srcpad);

  mplex->job = new PmfMplexJob();
  g_mutex_init(&mplex->tlock);
  reset(mplex);
}
