// "mpeg2enc": raw I420 video to an MPEG-1/2 video elementary stream, over mjpegtools'
// MPEG-2 encoder library run in the source pad's task.
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2enc.h"

#include <pmf/cxx/tracedlock.h>

#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2encoder.h"
#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2encoptions.h"

#include <new>
#include <utility>

// Runs an encoder library that fetches its own input, while the framework pushes it, by putting a
// one-frame slot between two threads. Accepted caps create the encoder and start the source pad's
// task, which runs the library once; the chain function fills the slot and waits while it is full.
// The slot, the queue of frame references and the flags eos, srcresult, told and ended are shared
// under tlock, with one condition variable to signal changes. Stopping the source pad ends the
// run, after which reset releases the frames and deletes the encoder.
#define PMF_CAT_DEFAULT pmf_mpeg2enc_debug

namespace {

#define MPEG2ENC_FRAMERATES \
  "framerate =  (fraction) { 24000/1001, 24/1, 25/1, 30000/1001, 30/1, 50/1, 60000/1001 }"

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS(
        "video/mpeg, systemstream = (boolean) false, mpegversion = (int) { 1, 2 }, "
        "width = (int) [ 16, 4096 ], height = (int) [ 16, 4096 ], " MPEG2ENC_FRAMERATES));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-yuv, format = (fourcc) { I420 }, width = (int) [ 16, 4096 ], "
                    "height = (int) [ 16, 4096 ], " MPEG2ENC_FRAMERATES));

// Frame rates offered on the sink pad by video norm, as numerator/denominator pairs.
struct Rate {
  int n, d;
};
// Each list ends with a pair whose numerator is 0, the mark set_fps stops at; a list without it
// would be read past its end.
constexpr Rate fps_all[] = {{24000, 1001}, {24, 1}, {30000, 1001}, {30, 1},
                            {60000, 1001}, {25, 1}, {50, 1},       {0, 0}};
constexpr Rate fps_ntsc[] = {{24000, 1001}, {24, 1}, {30000, 1001}, {30, 1}, {60000, 1001}, {0, 0}};
constexpr Rate fps_pal[] = {{24, 1}, {25, 1}, {50, 1}, {0, 0}};

// Zero means that no norm was chosen, and a value other than this and zero is handled as PAL.
constexpr int kNormNtsc = 'n';

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfMpeg2enc, pmf_mpeg2enc, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_PRESET, nullptr))

namespace {

PmfElementClass *parent_class_of() {
  return PMF_ELEMENT_CLASS(pmf_mpeg2enc_parent_class);
}

PmfMpeg2EncOptions *options_of(PmfMpeg2enc *enc) {
  return static_cast<PmfMpeg2EncOptions *>(enc->options);
}

PmfMpeg2Encoder *encoder_of(PmfMpeg2enc *enc) {
  return static_cast<PmfMpeg2Encoder *>(enc->encoder);
}

void destroy_encoder(PmfMpeg2enc *enc) {
  delete encoder_of(enc);
  enc->encoder = nullptr;
}

// The frame rates for the option set's norm, as a list value.
void set_fps(PmfStructure *structure, PmfMpeg2enc *enc) {
  const int norm = options_of(enc)->norm;
  // Norm 'n' gives five rates from 24000/1001 to 60000/1001, another norm gives 24, 25 and 50, and
  // no norm gives all seven.
  const Rate *rates = norm == kNormNtsc ? fps_ntsc : norm != 0 ? fps_pal : fps_all;
  GValue list = G_VALUE_INIT, fraction = G_VALUE_INIT;
  g_value_init(&list, PMF_TYPE_LIST);
  g_value_init(&fraction, PMF_TYPE_FRACTION);
  for (; rates->n; ++rates) {
    pmf_value_set_fraction(&fraction, rates->n, rates->d);
    pmf_value_list_append_value(&list, &fraction);
  }
  g_value_unset(&fraction);
  pmf_structure_take_value(structure, "framerate", &list);
}

// One I420 structure for a fixed width and the height of the option set's norm.
PmfStructure *structure_from_norm(PmfMpeg2enc *enc, int width, int pal_height, int ntsc_height) {
  PmfStructure *structure = pmf_structure_new("video/x-raw-yuv", "format", PMF_TYPE_FOURCC,
                                              PMF_MAKE_FOURCC('I', '4', '2', '0'), nullptr);
  // For VCD, called with 352, 288 and 240, norm 'n' gives height 240, another norm 288, and no
  // norm the list of both.
  const int norm = options_of(enc)->norm;
  if (norm == kNormNtsc) {
    pmf_structure_set(structure, "height", G_TYPE_INT, ntsc_height, nullptr);
  } else if (norm != 0) {
    pmf_structure_set(structure, "height", G_TYPE_INT, pal_height, nullptr);
  } else {
    GValue list = G_VALUE_INIT, height = G_VALUE_INIT;
    g_value_init(&list, PMF_TYPE_LIST);
    g_value_init(&height, G_TYPE_INT);
    for (int value : {pal_height, ntsc_height}) {
      g_value_set_int(&height, value);
      pmf_value_list_append_value(&list, &height);
    }
    g_value_unset(&height);
    pmf_structure_take_value(structure, "height", &list);
  }
  pmf_structure_set(structure, "width", G_TYPE_INT, width, nullptr);
  set_fps(structure, enc);
  return structure;
}

// Streaming or application thread.
PmfCaps *getcaps(PmfPad *pad) noexcept {
  auto *enc = PMF_MPEG2ENC(PMF_PAD_PARENT(pad));
  pmf::MutexGuard guard(pmf::object_lock(pad));
  // Once caps are set they are the whole answer, so a peer is not offered a change that setcaps
  // would refuse. Either path returns a reference the caller has to drop.
  if (PmfCaps *current = PMF_PAD_CAPS(pad))
    return pmf_caps_ref(current);

  PmfCaps *caps;
  switch (options_of(enc)->format) {
    case 1:  // Standard VCD
    case 2:  // User VCD
      caps = pmf_caps_new_full(structure_from_norm(enc, 352, 288, 240), nullptr);
      break;
    case 4:  // Standard SVCD
    case 5:  // User SVCD
      caps = pmf_caps_new_full(structure_from_norm(enc, 480, 576, 480), nullptr);
      break;
    case 6:  // VCD stills
      caps = pmf_caps_new_full(structure_from_norm(enc, 352, 288, 240),
                               structure_from_norm(enc, 704, 576, 480), nullptr);
      break;
    case 7:  // SVCD stills
      caps = pmf_caps_new_full(structure_from_norm(enc, 480, 576, 480),
                               structure_from_norm(enc, 704, 576, 480), nullptr);
      break;
    default:
      // The template's caps are shared, so they are made writable before the rates of this
      // instance's norm replace the listed ones. Sizes stay open from 16 to 4096.
      caps = pmf_caps_make_writable(pmf_static_caps_get(&sink_template.static_caps));
      set_fps(pmf_caps_get_structure(caps, 0), enc);
      break;
  }
  PMF_DEBUG_OBJECT(enc, "returned caps %" PMF_PTR_FORMAT, caps);
  return caps;
}

void loop(gpointer data) noexcept;

// Streaming thread.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  auto *enc = PMF_MPEG2ENC(PMF_PAD_PARENT(pad));
  // An encoder lives until reset, so caps are accepted once per run, and the running library never
  // sees its input format change.
  if (enc->encoder) {
    PMF_WARNING_OBJECT(enc, "refused renegotiation (to %" PMF_PTR_FORMAT ")", caps);
    return FALSE;
  }

  // This goes through getcaps, so the options set on the element, not just the template, decide
  // what is acceptable.
  PmfCaps *allowed = pmf_pad_get_caps(pad);
  PmfCaps *common = pmf_caps_intersect(caps, allowed);
  pmf_caps_unref(allowed);
  const bool acceptable = !pmf_caps_is_empty(common);
  pmf_caps_unref(common);
  if (acceptable) {
    auto *encoder = new PmfMpeg2Encoder(*options_of(enc), PMF_ELEMENT(enc), caps);
    enc->encoder = encoder;
    if (encoder->setup()) {
      PmfCaps *othercaps = encoder->getFormat();
      const gboolean accepted = pmf_pad_set_caps(enc->srcpad, othercaps);
      pmf_caps_unref(othercaps);
      if (accepted) {
        // Started last, when the encoder is stored and the source pad has its caps, as the task
        // uses the encoder at once.
        pmf_pad_start_task(enc->srcpad, loop, enc);
        return TRUE;
      }
    }
  }
  PMF_WARNING_OBJECT(enc, "refused caps %" PMF_PTR_FORMAT, caps);
  destroy_encoder(enc);
  return FALSE;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *enc = PMF_MPEG2ENC(PMF_PAD_PARENT(pad));
  if (!enc->encoder) {
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL),
                      ("format wasn't negotiated before chain function"));
    pmf_buffer_unref(buffer);
    return PMF_FLOW_NOT_NEGOTIATED;
  }

  pmf::TracedLock lock(&enc->tlock, pmf_mpeg2enc_debug, enc);
  // The slot empties only while the library runs: once it stopped for good, or the element
  // stops, the wait ends with that result.
  while (enc->buffer && !enc->eos && enc->srcresult == PMF_FLOW_OK && !enc->ended)
    lock.wait(&enc->cond);
  // The wait may have ended for a refusal rather than a free slot. The buffer is still owned here,
  // so both refusals below release it.
  if (enc->eos) {
    PMF_DEBUG_OBJECT(enc, "ignoring buffer at end-of-stream");
    pmf_buffer_unref(buffer);
    return PMF_FLOW_UNEXPECTED;
  }
  if (enc->srcresult != PMF_FLOW_OK || enc->ended) {
    const PmfFlowReturn result =
        enc->ended && enc->srcresult == PMF_FLOW_OK ? PMF_FLOW_ERROR : enc->srcresult;
    PMF_DEBUG_OBJECT(enc, "ignoring buffer because encoding task encountered %s",
                     pmf_flow_get_name(result));
    // Lets loop know that upstream has heard of the failure, so that it does not post the error
    // itself at end of stream.
    enc->told = TRUE;
    pmf_buffer_unref(buffer);
    return result;
  }
  // Two references are held from here: the queue takes a new one and the slot keeps the caller's.
  // They are released separately, so reset and finalize empty both.
  g_queue_push_tail(enc->time, pmf_buffer_ref(buffer));
  enc->buffer = buffer;
  lock.signal(&enc->cond);
  return PMF_FLOW_OK;
}

// Streaming thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *enc = PMF_MPEG2ENC(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      return pmf_pad_push_event(enc->srcpad, event);
    case PMF_EVENT_FLUSH_STOP: {
      // Downstream is told first, and only if it accepts is the result cleared. A run that has
      // ended stays failed, because flushing does not start the task again.
      const gboolean result = pmf_pad_push_event(enc->srcpad, event);
      if (result) {
        pmf::TracedLock lock(&enc->tlock, pmf_mpeg2enc_debug, enc);
        if (!enc->ended) {
          enc->srcresult = PMF_FLOW_OK;
          enc->told = FALSE;
        }
      }
      return result;
    }
    case PMF_EVENT_EOS: {
      {
        pmf::TracedLock lock(&enc->tlock, pmf_mpeg2enc_debug, enc);
        // Set under the lock and signalled, because the reader may be waiting on an empty slot and
        // would otherwise sleep on.
        enc->eos = TRUE;
        lock.signal(&enc->cond);
      }
      // Without caps no task runs that could send it: the stream ends here.
      if (!enc->encoder)
        return pmf_pad_push_event(enc->srcpad, event);
      // The end of stream goes downstream from the task, after the last coded data.
      pmf_event_unref(event);
      return TRUE;
    }
    default:
      // A serialized event must not overtake the frame before it, which may still be in the slot.
      // The lock is dropped at the end of this block, before the push, so the task can go on
      // meanwhile.
      if (PMF_EVENT_IS_SERIALIZED(event)) {
        pmf::TracedLock lock(&enc->tlock, pmf_mpeg2enc_debug, enc);
        // Until the reader took the last frame, unless it never will.
        while (enc->buffer && enc->srcresult == PMF_FLOW_OK && !enc->ended)
          lock.wait(&enc->cond);
      }
      return pmf_pad_push_event(enc->srcpad, event);
  }
}

// One run of the library per start. The source pad's task.
void loop(gpointer data) noexcept {
  auto *enc = PMF_MPEG2ENC(data);
  PmfFlowReturn result;
  {
    // The lock is held just for the copy: a library run with tlock held would keep the chain
    // function from ever filling the slot.
    pmf::TracedLock lock(&enc->tlock, pmf_mpeg2enc_debug, enc);
    result = enc->srcresult;
  }
  if (result != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(enc, "not looping because encoding task encountered %s",
                     pmf_flow_get_name(result));
  } else if (!enc->encoder) {
    PMF_WARNING_OBJECT(enc, "task started without Mpeg2Encoder");
  } else {
    encoder_of(enc)->init();
    encoder_of(enc)->encode();

    bool eos, told;
    {
      pmf::TracedLock lock(&enc->tlock, pmf_mpeg2enc_debug, enc);
      eos = enc->eos;
      told = enc->told;
      result = enc->srcresult;
      // The library returned although input may still come. A chain call waiting on a full slot is
      // woken by the signal, finds ended set, returns the error upstream and sets told.
      if (!eos) {
        PMF_ERROR_OBJECT(enc, "encoding task ended without being eos");
        enc->srcresult = PMF_FLOW_ERROR;
        enc->ended = TRUE;
        lock.signal(&enc->cond);
      }
    }
    if (eos) {
      // A failure no chain call told upstream (a push refused after the end of input, such
      // as the first one to a peer that does not take the caps) ends the stream with an error
      // here: nothing else would, and the pipeline would wait for it for ever.
      const bool untold = PMF_FLOW_IS_FATAL(result) && !told;
      if (untold)
        PMF_ELEMENT_ERROR(enc, STREAM, FAILED, ("Internal data stream error."),
                          ("streaming stopped, reason %s", pmf_flow_get_name(result)));
      if (result == PMF_FLOW_OK || untold)
        pmf_pad_push_event(enc->srcpad, pmf_event_new_eos());
      PMF_DEBUG_OBJECT(enc, "encoding task reached eos");
    }
  }
  PMF_DEBUG_OBJECT(enc, "pausing encoding task");
  // A task calls its function again and again, so pausing is what limits it to one library run per
  // start.
  pmf_pad_pause_task(enc->srcpad);
}

// Application thread.
gboolean src_activate_push(PmfPad *pad, gboolean active) noexcept {
  auto *enc = PMF_MPEG2ENC(PMF_PAD_PARENT(pad));
  if (active)
    return TRUE;
  {
    // A reader waiting for a frame ends the library run.
    pmf::TracedLock lock(&enc->tlock, pmf_mpeg2enc_debug, enc);
    enc->eos = TRUE;
    enc->srcresult = PMF_FLOW_WRONG_STATE;
    lock.signal(&enc->cond);
  }
  // Stopping waits for the task function to return, and loop takes tlock on its way out, so the
  // lock has to be released before this call or both would hang.
  return pmf_pad_stop_task(pad);
}

// With the task stopped: at instance set-up and after PAUSED to READY.
void reset(PmfMpeg2enc *enc) {
  {
    pmf::TracedLock lock(&enc->tlock, pmf_mpeg2enc_debug, enc);
    enc->eos = FALSE;
    enc->srcresult = PMF_FLOW_OK;
    enc->told = FALSE;
    enc->ended = FALSE;
    if (PmfBuffer *buffer = std::exchange(enc->buffer, nullptr))
      pmf_buffer_unref(buffer);
    while (auto *buffer = static_cast<PmfBuffer *>(g_queue_pop_head(enc->time)))
      pmf_buffer_unref(buffer);
  }
  // The task must have stopped by now, as it works on this encoder without holding tlock.
  destroy_encoder(enc);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent runs first: on the way down it deactivates the pads, which stops the task, and
  // reset may then delete the encoder.
  const PmfStateChangeReturn ret = parent_class_of()->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY && ret != PMF_STATE_CHANGE_FAILURE)
    reset(PMF_MPEG2ENC(element));
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *) noexcept {
  options_of(PMF_MPEG2ENC(object))->setProperty(prop_id, value);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *) noexcept {
  options_of(PMF_MPEG2ENC(object))->getProperty(prop_id, value);
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  auto *enc = PMF_MPEG2ENC(object);
  // No lock is taken, as the last reference is gone. The parent's finalize comes last because the
  // instance must still exist for the lines before it.
  destroy_encoder(enc);
  delete options_of(enc);
  enc->options = nullptr;
  if (enc->buffer)
    pmf_buffer_unref(enc->buffer);
  while (auto *buffer = static_cast<PmfBuffer *>(g_queue_pop_head(enc->time)))
    pmf_buffer_unref(buffer);
  g_queue_free(enc->time);
  g_cond_clear(&enc->cond);
  // Counterpart of the placement new in the instance set-up; GObject runs no C++ destructors.
  enc->tlock.~Mutex();
  G_OBJECT_CLASS(pmf_mpeg2enc_parent_class)->finalize(object);
}

}  // namespace

static void pmf_mpeg2enc_class_init(PmfMpeg2encClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_mpeg2enc_debug, "mpeg2enc", 0, "MPEG1/2 encoder");

  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  PmfMpeg2EncOptions::initProperties(gobject_class);
  element_class->change_state = change_state;

  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&src_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_set_details_simple(element_class, "mpeg2enc video encoder",
                                       "Codec/Encoder/Video", "High-quality MPEG-1/2 video encoder",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_mpeg2enc_init(PmfMpeg2enc *enc) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject hands out zeroed memory and runs no constructors, so the mutex is built in place,
  // before reset locks it for the first time.
  new (&enc->tlock) pmf::Mutex();
  enc->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_setcaps_function(enc->sinkpad, setcaps);
  pmf_pad_set_getcaps_function(enc->sinkpad, getcaps);
  pmf_pad_set_event_function(enc->sinkpad, sink_event);
  pmf_pad_set_chain_function(enc->sinkpad, chain);
  pmf_element_add_pad(PMF_ELEMENT(enc), enc->sinkpad);

  enc->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(enc->srcpad);
  pmf_pad_set_activatepush_function(enc->srcpad, src_activate_push);
  pmf_element_add_pad(PMF_ELEMENT(enc), enc->srcpad);

  enc->options = new PmfMpeg2EncOptions();
  enc->encoder = nullptr;
  enc->buffer = nullptr;
  g_cond_init(&enc->cond);
  enc->time = g_queue_new();
  // This pops from the time queue and deletes the encoder, so the queue and the null pointers
  // above have to be in place first.
  reset(enc);
}
