// "cogmse": mean squared error between a test and a reference video stream.
#include "plugins-teskor/ext/cog/pmfcogmse.h"

#include <pmf/cxx/lock.h>

#include <cmath>
#include <initializer_list>
#include <utility>

#include "plugins-teskor/ext/cog/cogmse_sum.h"
#include "plugins-teskor/ext/cog/cogutils.h"
#include "plugins-teskor/ext/cog/cogvirtframe.h"

// Pairs the buffers of two video streams in order of arrival, without looking at timestamps, and
// measures how far the test picture is from the reference. The reference thread puts a buffer into
// a one-place slot; the test thread takes it out, compares, adds to the sums and pushes its own
// buffer on. Each side waits on the same condition for the other, and a shared cancel flag
// releases both for a flush or a stop. The properties turn the averaged errors into decibels when
// read.
PMF_DEBUG_CATEGORY(pmf_mse_debug);
#define PMF_CAT_DEFAULT pmf_mse_debug

// The hand-over between the two sink threads.
struct _PmfMSEPrivate {
  // Guards only the slot and the flag; the comparison and the push run without it.
  pmf::Mutex lock;
  // Both threads use this one condition for opposite states of the slot, so each rechecks its own
  // test after waking.
  GCond cond;  // signalled at every change of the slot and when cancel is raised
  PmfBuffer *buffer_ref PMF_GUARDED_BY(lock) = nullptr;  // owned
  // Takes precedence over the slot: a chain function that sees it gives up even if it could go on.
  bool cancel PMF_GUARDED_BY(lock) = false;
};

namespace {

constexpr const char kCaps[] =
    "video/x-raw-yuv, format = (fourcc) {I420,YUY2,AYUV}, width = (int) [ 1, max ], "
    "height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]";

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kCaps));
PmfStaticPadTemplate sink_ref_template =
    PMF_STATIC_PAD_TEMPLATE("sink_ref", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kCaps));
PmfStaticPadTemplate sink_test_template =
    PMF_STATIC_PAD_TEMPLATE("sink_test", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(kCaps));

enum { PROP_0, PROP_LUMA_PSNR, PROP_CHROMA_PSNR };

double mse_to_db(bool is_chroma, double x) {
  const double peak = is_chroma ? 50176.0 : 47961.0;
  return std::log(peak / x) * 10.0 / std::log(10.0);
}

}  // namespace

G_DEFINE_TYPE(PmfMSE, pmf_mse, PMF_TYPE_ELEMENT)

namespace {

PmfMSE *mse_of(PmfPad *pad) {
  return PMF_MSE(PMF_OBJECT_PARENT(pad));
}

// Any thread that asks for caps.
PmfCaps *pmf_mse_getcaps(PmfPad *pad) noexcept {
  // Starts from the pad's own template and narrows it by what the neighbours of the other two pads
  // accept, so that one format and size suits all three links. Unlinked pads set no limit. The
  // caller owns the result.
  PmfMSE *mse = mse_of(pad);
  PmfCaps *caps = pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
  for (PmfPad *other : {mse->srcpad, mse->sinkpad_ref, mse->sinkpad_test}) {
    if (other == pad)
      continue;
    PmfCaps *peer = pmf_pad_peer_get_caps(other);
    if (peer == nullptr)
      continue;
    PmfCaps *both = pmf_caps_intersect(caps, peer);
    pmf_caps_unref(caps);
    pmf_caps_unref(peer);
    caps = both;
  }
  return caps;
}

// Installed on the test pad only; reference buffers are read with this same format and size.
gboolean pmf_mse_set_caps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfMSE *mse = mse_of(pad);
  pmf_video_format_parse_caps(caps, &mse->format, &mse->width, &mse->height);
  return TRUE;
}

// Raises or clears the cancel flag; clearing also drops a waiting reference buffer. Any thread;
// takes the private lock.
void set_cancel(PmfMSE *mse, bool cancel) {
  PmfBuffer *dropped = nullptr;
  {
    pmf::MutexGuard guard(&mse->priv->lock);
    mse->priv->cancel = cancel;
    // Raising the flag leaves a waiting buffer in the slot. It is dropped on clearing, so that a
    // reference picture from before the flush or stop is not paired with a test picture from after
    // it.
    if (!cancel)
      dropped = std::exchange(mse->priv->buffer_ref, nullptr);
    g_cond_broadcast(&mse->priv->cond);
  }
  // Released after the guard's block, so that freeing a picture does not hold up the two streaming
  // threads.
  if (dropped != nullptr)
    pmf_buffer_unref(dropped);
}

// Streaming thread of either sink pad.
gboolean pmf_mse_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfMSE *mse = mse_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      PMF_DEBUG_OBJECT(mse, "flush start");
      // The flag is common to both pads, so a flush on either one also wakes the other stream's
      // thread.
      set_cancel(mse, true);
      break;
    case PMF_EVENT_FLUSH_STOP:
      PMF_DEBUG_OBJECT(mse, "flush stop");
      set_cancel(mse, false);
      break;
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      double rate, applied_rate;
      PmfFormat format;
      gint64 start, stop, position;
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &position);
      PMF_DEBUG_OBJECT(mse, "new_segment %d %g %g %d %li %li %li", update, rate, applied_rate,
                       format, static_cast<long>(start), static_cast<long>(stop),
                       static_cast<long>(position));
      break;
    }
    default:
      break;
  }
  // Only the test stream's events go on: the reference stream's end and segments must not end
  // or reset the output.
  if (pad == mse->sinkpad_test)
    return pmf_pad_push_event(mse->srcpad, event);
  // An event that is not passed on is still owned here and has to be released.
  pmf_event_unref(event);
  return TRUE;
}

// Streaming thread of the reference pad.
PmfFlowReturn pmf_mse_chain_ref(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfMSE *mse = mse_of(pad);
  PmfMSEPrivate *priv = mse->priv;
  PMF_DEBUG_OBJECT(mse, "chain ref");
  pmf::MutexLock lock(&priv->lock);
  // The slot holds one buffer, so the reference stream runs at most one picture ahead of the test
  // stream and then blocks here.
  while (priv->buffer_ref != nullptr && !priv->cancel) {
    PMF_DEBUG_OBJECT(mse, "waiting for ref buffer clear");
    g_cond_wait(&priv->cond, lock.native());
  }
  if (priv->cancel) {
    lock.unlock();
    pmf_buffer_unref(buffer);
    return PMF_FLOW_WRONG_STATE;
  }
  // The slot takes over the caller's reference. The function returns without waiting for the
  // comparison.
  priv->buffer_ref = buffer;
  g_cond_broadcast(&priv->cond);
  return PMF_FLOW_OK;
}

// Streaming thread of the test pad.
PmfFlowReturn pmf_mse_chain_test(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfMSE *mse = mse_of(pad);
  PmfMSEPrivate *priv = mse->priv;
  PMF_DEBUG_OBJECT(mse, "chain test");
  PmfBuffer *buffer_ref;
  {
    pmf::MutexLock lock(&priv->lock);
    while (priv->buffer_ref == nullptr && !priv->cancel) {
      PMF_DEBUG_OBJECT(mse, "waiting for ref buffer");
      g_cond_wait(&priv->cond, lock.native());
    }
    if (priv->cancel) {
      lock.unlock();
      pmf_buffer_unref(buffer);
      return PMF_FLOW_WRONG_STATE;
    }
    // Emptying the slot before the comparison lets the reference thread store its next buffer
    // while this one is still being measured.
    buffer_ref = std::exchange(priv->buffer_ref, nullptr);
    g_cond_broadcast(&priv->cond);
  }

  // The frame releases one reference when it is freed, and the push below needs another, so each
  // buffer is referenced once more before it is wrapped.
  pmf_buffer_ref(buffer);
  CogFrame *frame = pmf_cog_buffer_wrap(buffer, mse->format, mse->width, mse->height);
  pmf_buffer_ref(buffer_ref);
  CogFrame *frame_ref = pmf_cog_buffer_wrap(buffer_ref, mse->format, mse->width, mse->height);
  if (frame == nullptr || frame_ref == nullptr) {
    if (frame != nullptr)
      cog_frame_unref(frame);
    if (frame_ref != nullptr)
      cog_frame_unref(frame_ref);
    PMF_ELEMENT_ERROR(
        mse, STREAM, FORMAT, (nullptr),
        ("test buffer of %u or reference buffer of %u bytes too small for a %dx%d "
         "picture",
         PMF_BUFFER_SIZE(buffer), PMF_BUFFER_SIZE(buffer_ref), mse->width, mse->height));
    pmf_buffer_unref(buffer);
    pmf_buffer_unref(buffer_ref);
    return PMF_FLOW_ERROR;
  }
  // Packed pictures are compared component by component, as planar ones.
  if (COG_FRAME_IS_PACKED(frame->format)) {
    // The unpack frame takes over the wrapped one and computes lines on demand. Rendering into a
    // clone stores them in memory, where the error function can read them; releasing planar then
    // frees the chain.
    CogFrame *planar = cog_virt_frame_new_unpack(frame);
    frame = cog_frame_clone(nullptr, planar);
    cog_virt_frame_render(planar, frame);
    cog_frame_unref(planar);
    planar = cog_virt_frame_new_unpack(frame_ref);
    frame_ref = cog_frame_clone(nullptr, planar);
    cog_virt_frame_render(planar, frame_ref);
    cog_frame_unref(planar);
  }
  double mse_c[3];
  for (int c = 0; c < 3; c++) {
    const CogFrameData *a = &frame->components[c], *b = &frame_ref->components[c];
    // Divides by the component's own sample count: for I420 at 320x240 that is 76800 for luma and
    // 19200 for each chroma plane. The conversion to double comes first, so the product cannot
    // overflow an int.
    mse_c[c] = pmf::cog::cog_frame_component_squared_error(a, b) / (double(b->width) * b->height);
  }
  PMF_INFO_OBJECT(mse, "mse %g %g %g", mse_to_db(false, mse_c[0]), mse_to_db(true, mse_c[1]),
                  mse_to_db(true, mse_c[2]));
  mse->n_frames++;
  // Errors are summed, not decibels. Luma errors of 10 and 30 average to 20 and read as 33.8 dB,
  // whereas averaging their two decibel values would give 34.4.
  mse->luma_mse_sum += mse_c[0];
  mse->chroma_mse_sum += (mse_c[1] + mse_c[2]) / 2;
  cog_frame_unref(frame);
  cog_frame_unref(frame_ref);

  // The push takes over the caller's reference, so the buffer must not be touched afterwards. The
  // frames were released first, as they refer to the same memory.
  const PmfFlowReturn ret = pmf_pad_push(mse->srcpad, buffer);
  pmf_buffer_unref(buffer_ref);
  return ret;
}

// Application thread. Waiting chain functions are released before the pads stop.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfMSE *mse = PMF_MSE(element);
  // A thread blocked in a chain function would otherwise keep the parent class waiting when it
  // stops the pads.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    set_cancel(mse, true);
  // Cleared before the parent class starts the pads, so the first buffers are not turned away. The
  // sums are left alone and carry on from the previous run.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    set_cancel(mse, false);
  return PMF_ELEMENT_CLASS(pmf_mse_parent_class)->change_state(element, transition);
}

// Both properties are read-only, so no valid id arrives here.
void set_property(GObject *object, guint prop_id, const GValue *, GParamSpec *pspec) noexcept {
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfMSE *mse = PMF_MSE(object);
  switch (prop_id) {
    case PROP_LUMA_PSNR:
      g_value_set_double(value, mse_to_db(false, mse->luma_mse_sum / mse->n_frames));
      break;
    case PROP_CHROMA_PSNR:
      g_value_set_double(value, mse_to_db(true, mse->chroma_mse_sum / mse->n_frames));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfMSE *mse = PMF_MSE(object);
  {
    // The guard's block has to end before priv is deleted, because it unlocks a mutex that lives
    // in priv.
    pmf::MutexGuard guard(&mse->priv->lock);
    if (mse->priv->buffer_ref != nullptr)
      pmf_buffer_unref(mse->priv->buffer_ref);
  }
  g_cond_clear(&mse->priv->cond);
  delete mse->priv;
  G_OBJECT_CLASS(pmf_mse_parent_class)->finalize(object);
}

}  // namespace

static void pmf_mse_class_init(PmfMSEClass *klass) {
  auto *gobject_class = G_OBJECT_CLASS(klass);
  auto *element_class = PMF_ELEMENT_CLASS(klass);
  PMF_DEBUG_CATEGORY_INIT(pmf_mse_debug, "mse", 0, "cogmse element");
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  element_class->change_state = change_state;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_LUMA_PSNR,
      g_param_spec_double("luma-psnr", "luma-psnr", "luma-psnr", 0, 70, 40, flags));
  g_object_class_install_property(
      gobject_class, PROP_CHROMA_PSNR,
      g_param_spec_double("chroma-psnr", "chroma-psnr", "chroma-psnr", 0, 70, 40, flags));
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_ref_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_test_template);
  pmf_element_class_set_details_simple(element_class, "Calculate MSE", "Filter/Effect",
                                       "Calculates mean squared error between two video streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_mse_init(PmfMSE *mse) {
  // GObject hands out zeroed memory without running C++ constructors, so the members that need one
  // live in a separately allocated object. The sums and n_frames rely on the zero fill.
  mse->priv = new PmfMSEPrivate;
  g_cond_init(&mse->priv->cond);
  mse->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(mse->srcpad, pmf_mse_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(mse), mse->srcpad);

  mse->sinkpad_ref = pmf_pad_new_from_static_template(&sink_ref_template, "sink_ref");
  pmf_pad_set_chain_function(mse->sinkpad_ref, pmf_mse_chain_ref);
  pmf_pad_set_event_function(mse->sinkpad_ref, pmf_mse_sink_event);
  pmf_pad_set_getcaps_function(mse->sinkpad_ref, pmf_mse_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(mse), mse->sinkpad_ref);

  mse->sinkpad_test = pmf_pad_new_from_static_template(&sink_test_template, "sink_test");
  pmf_pad_set_chain_function(mse->sinkpad_test, pmf_mse_chain_test);
  pmf_pad_set_event_function(mse->sinkpad_test, pmf_mse_sink_event);
  pmf_pad_set_getcaps_function(mse->sinkpad_test, pmf_mse_getcaps);
  pmf_pad_set_setcaps_function(mse->sinkpad_test, pmf_mse_set_caps);
  pmf_element_add_pad(PMF_ELEMENT(mse), mse->sinkpad_test);
}
