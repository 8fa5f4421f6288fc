// "ssim": structural similarity of the luma of modified streams against an original stream.

#include "plugins-teskor/pmf/videomeasure/pmfssim.h"

#include "plugins-teskor/pmf/videomeasure/ssim_compute.h"
#include "plugins-teskor/pmf/videomeasure/videomeasure.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_ssim_debug);
// The logging macros that take no category, such as PMF_DEBUG_OBJECT, log to this one.
#define PMF_CAT_DEFAULT pmf_ssim_debug

namespace {

#define PMF_SSIM_YUV_CAPS "video/x-raw-yuv, format = (fourcc) { I420, YV12, Y41B, Y42B }"

// An output pad appears together with the "modified" pad it belongs to, see request_new_pad(). It
// carries the similarity map as 8-bit gray, one frame for each modified frame compared.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES,
    PMF_STATIC_CAPS("video/x-raw-gray, width = (int) [ 1, MAX ], height = (int) [ 1, MAX ], "
                    "framerate = (fraction) [ 0/1, MAX ], bpp = (int) 8, depth = (int) 8"));
PmfStaticPadTemplate original_template = PMF_STATIC_PAD_TEMPLATE(
    "original", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS(PMF_SSIM_YUV_CAPS));
PmfStaticPadTemplate modified_template = PMF_STATIC_PAD_TEMPLATE(
    "modified%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS(PMF_SSIM_YUV_CAPS));

enum { PROP_0, PROP_SSIMTYPE, PROP_WINDOWTYPE, PROP_WINDOWSIZE, PROP_GAUSSSIGMA };

constexpr gint kDefaultSsimType = 0;
constexpr gint kDefaultWindowType = 1;
constexpr gint kDefaultWindowSize = 11;
constexpr gfloat kDefaultSigma = 1.5f;

// Under this key a "modified" sink pad holds the pointer to its output context, through which
// collected() finds the output pad. A sink pad without an output has nothing stored here.
constexpr const char *kContextKey = "ssim-match-output-context";

}  // namespace

// The window table, rebuilt at the start of a cycle when absent or built for another size.
// |lock| guards it and the window settings of the instance (windowsize, windowtype, sigma):
// a property change discards the table; a cycle takes a reference to the table under the lock
// and computes with it after letting go, so that its pushes and posts run without the lock.
struct _PmfSSimPrivate {
  pmf::Mutex lock;
  // Resetting this pointer drops only the instance's own reference. A cycle that is computing
  // holds another, so its table stays valid, and being const it needs no lock to be read.
  std::shared_ptr<const pmf::videomeasure::SsimWindows> windows PMF_GUARDED_BY(lock);
  // Kept between cycles so that its memory is reused; filled only for ssim-type 0.
  std::vector<float> means;  // the original's local means, streaming thread only
  // Flushing seeks being forwarded upstream (atomic). Meanwhile every sink pad is flushing
  // already, and the flush-start each upstream element sends is not handed to the collect
  // pads: it would set flushing again the pads whose flush-stop came in the meantime, and
  // their streams would stop there.
  gint flushing_seeks = 0;
};

// The class and instance init functions it declares are static at file scope and so stand outside
// the namespaces, at the end of the file.
G_DEFINE_TYPE(PmfSSim, pmf_ssim, PMF_TYPE_ELEMENT)

namespace {

using pmf::kAdopt;
using pmf::kNewRef;
using pmf::MiniObjectRef;
using pmf::ObjectRef;

PmfSSim *ssim_of(PmfPad *pad) {
  // Takes no reference, so the result is good only as long as the pad belongs to the element.
  return PMF_SSIM(PMF_PAD_PARENT(pad));
}

// The output contexts, each marked as needing a new segment. Caller holds the collect pads'
// object lock or runs the cycle.
void mark_segments_pending(PmfSSim *ssim) {
  for (guint i = 0; i < ssim->src->len; i++)
    static_cast<PmfSSimOutputContext *>(g_ptr_array_index(ssim->src, i))->segment_pending = TRUE;
}

// The sink pads of the element (references), taken under its object lock.
std::vector<ObjectRef<PmfPad>> sink_pads(PmfSSim *ssim) {
  std::vector<ObjectRef<PmfPad>> pads;
  PMF_OBJECT_LOCK(ssim);
  // The references keep the pads alive once the lock is gone. Callers can then query peers or push
  // events, which may call back into this element, without holding the lock.
  for (GList *l = PMF_ELEMENT(ssim)->sinkpads; l; l = l->next)
    pads.emplace_back(kNewRef, PMF_PAD(l->data));
  PMF_OBJECT_UNLOCK(ssim);
  return pads;
}

// --- caps -----------------------------------------------------------------------------------

// Any thread: the pad's current caps, else its template caps.
PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  PmfSSim *ssim = ssim_of(pad);
  PMF_OBJECT_LOCK(ssim);
  // force_caps() changes a pad's caps with the element's lock held, so that lock is enough to read
  // them here. In both cases the caller gets a reference of its own.
  PmfCaps *caps = PMF_PAD_CAPS(pad) ? pmf_caps_ref(PMF_PAD_CAPS(pad))
                                    : pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
  PMF_OBJECT_UNLOCK(ssim);
  return caps;
}

PmfCaps *src_getcaps(PmfPad *pad) noexcept {
  // The template is returned even after caps have been set: an output pad does not narrow its
  // answer to the current frame size.
  return pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
}

bool supported_fourcc(guint32 fourcc) {
  return fourcc == PMF_MAKE_FOURCC('I', '4', '2', '0') ||
         fourcc == PMF_MAKE_FOURCC('Y', 'V', '1', '2') ||
         fourcc == PMF_MAKE_FOURCC('Y', '4', '1', 'B') ||
         fourcc == PMF_MAKE_FOURCC('Y', '4', '2', 'B');
}

// Replaces the current caps of every pad in |pads| by |caps|. Caller holds the element's lock.
void force_caps(GList *pads, PmfCaps *caps) {
  for (GList *l = pads; l; l = l->next) {
    PmfPad *p = PMF_PAD(l->data);
    // The order is element lock first, pad lock second; taking them the other way round elsewhere
    // could deadlock. The caps field is written directly, so setcaps() is not entered again for
    // each pad.
    PMF_OBJECT_LOCK(p);
    pmf_caps_replace(&PMF_PAD_CAPS(p), caps);
    PMF_OBJECT_UNLOCK(p);
  }
}

// Streaming or application thread.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfSSim *ssim = ssim_of(pad);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // Fields missing from the caps keep these values. A size of 0 makes collected() reject the
  // frame, and a rate of 0/1 means that no frame duration can be derived from it.
  gint width = 0, height = 0, fps_n = 0, fps_d = 1;
  guint32 fourcc = 0;
  pmf_structure_get_int(s, "width", &width);
  pmf_structure_get_int(s, "height", &height);
  pmf_structure_get_fraction(s, "framerate", &fps_n, &fps_d);
  pmf_structure_get_fourcc(s, "format", &fourcc);

  // collected() reads the size and rate under this same lock, so it never sees the width of one
  // caps with the height of another.
  PMF_OBJECT_LOCK(ssim);
  // Built once, from the first caps to arrive, and then put on every sink pad, because all streams
  // have to share one frame size.
  if (!ssim->sinkcaps) {
    PmfCaps *sinkcaps = pmf_caps_from_string(PMF_SSIM_YUV_CAPS);
    pmf_caps_set_simple(sinkcaps, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height,
                        nullptr);
    ssim->sinkcaps = sinkcaps;
  }
  // Also built once; collected() attaches these caps to each output frame.
  if (!ssim->srccaps) {
    ssim->srccaps = pmf_caps_new_simple(
        "video/x-raw-gray", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, "framerate",
        PMF_TYPE_FRACTION, fps_n, fps_d, "bpp", G_TYPE_INT, 8, "depth", G_TYPE_INT, 8, nullptr);
  }
  force_caps(PMF_ELEMENT(ssim)->sinkpads, ssim->sinkcaps);
  force_caps(PMF_ELEMENT(ssim)->srcpads, ssim->srccaps);

  gboolean result = FALSE;
  if (pmf_structure_has_name(s, "video/x-raw-yuv")) {
    ssim->width = width;
    ssim->height = height;
    ssim->frame_rate = fps_n;
    ssim->frame_rate_base = fps_d;
    result = supported_fourcc(fourcc);
  }
  PMF_OBJECT_UNLOCK(ssim);
  if (!result)
    PMF_DEBUG_OBJECT(ssim, "unsupported format set as caps");
  return result;
}

// --- queries on the output pads --------------------------------------------------------------

bool query_duration(PmfSSim *ssim, PmfQuery *query) {
  PmfFormat format;
  pmf_query_parse_duration(query, &format, nullptr);
  // Despite its name this ends up as the smallest duration, since the outputs end with the
  // shortest input: 10 s and 8 s give 8 s. One input of unknown length (-1) makes the whole answer
  // unknown, and one failing query makes it fail. Without sink pads the answer is -1.
  gint64 max = -1;
  bool known = false;
  for (const ObjectRef<PmfPad> &pad : sink_pads(ssim)) {
    // A fresh copy for each pad, because the query takes the format by pointer and may change it.
    PmfFormat peer_format = format;
    gint64 duration = -1;
    if (!pmf_pad_query_peer_duration(pad.get(), &peer_format, &duration))
      return false;
    if (duration == -1) {
      max = -1;
      known = true;
      break;
    }
    if (!known || duration < max)
      max = duration;
    known = true;
  }
  pmf_query_set_duration(query, format, known ? max : -1);
  return true;
}

bool query_latency(PmfSSim *ssim, PmfQuery *query) {
  gboolean live = FALSE;
  PmfClockTime min = 0, max = PMF_CLOCK_TIME_NONE;
  bool ok = true;
  for (const ObjectRef<PmfPad> &pad : sink_pads(ssim)) {
    MiniObjectRef<PmfQuery> peer_query(kAdopt, pmf_query_new_latency());
    if (!pmf_pad_peer_query(pad.get(), peer_query.get())) {
      ok = false;
      // The remaining pads are still asked, but the query is left unanswered at the end.
      continue;
    }
    gboolean peer_live;
    PmfClockTime peer_min, peer_max;
    pmf_query_parse_latency(peer_query.get(), &peer_live, &peer_min, &peer_max);
    if (peer_live)
      live = TRUE;
    // The slowest input decides, as a cycle needs a frame from every pad: minimum latencies of 20
    // ms and 35 ms give 35 ms.
    if (peer_min > min)
      min = peer_min;
    if (peer_max != PMF_CLOCK_TIME_NONE && (max == PMF_CLOCK_TIME_NONE || peer_max > max))
      max = peer_max;
  }
  if (ok)
    pmf_query_set_latency(query, live, min, max);
  return ok;
}

// Application or downstream thread.
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfSSim *ssim = ssim_of(pad);
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION: {
      PmfFormat format;
      pmf_query_parse_position(query, &format, nullptr);
      // collected() advances both counters under the stream lock, so they are read as a matching
      // pair. The query may have to wait for a running cycle.
      PMF_COLLECT_PADS_STREAM_LOCK(ssim->collect);
      const gint64 offset = ssim->offset, timestamp = ssim->timestamp;
      PMF_COLLECT_PADS_STREAM_UNLOCK(ssim->collect);
      // The default format counts cycles that produced output, and the time format adds up their
      // durations. After three such cycles at 25 frames per second the answers are 3 and 120 ms.
      if (format == PMF_FORMAT_DEFAULT) {
        pmf_query_set_position(query, format, offset);
        return TRUE;
      }
      if (format == PMF_FORMAT_TIME) {
        pmf_query_set_position(query, format, timestamp);
        return TRUE;
      }
      return FALSE;
    }
    case PMF_QUERY_DURATION:
      return query_duration(ssim, query);
    case PMF_QUERY_LATENCY:
      return query_latency(ssim, query);
    default:
      return pmf_pad_query_default(pad, query);
  }
}

// --- events ----------------------------------------------------------------------------------

// Sends |event| upstream through every sink pad; whether every send succeeded. Takes |event|.
gboolean forward_event(PmfSSim *ssim, PmfEvent *event) {
  gboolean ok = TRUE;
  for (const ObjectRef<PmfPad> &pad : sink_pads(ssim)) {
    // Each push uses up one reference, so one is added per pad, and the caller's own is given up
    // after the loop. A failing pad does not stop the event from reaching the others.
    pmf_event_ref(event);
    if (!pmf_pad_push_event(pad.get(), event))
      ok = FALSE;
  }
  pmf_event_unref(event);
  return ok;
}

// Application or downstream thread.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfSSim *ssim = ssim_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    // These are not passed upstream: an output frame is computed from several inputs, so no single
    // one of them is the target.
    case PMF_EVENT_QOS:
    case PMF_EVENT_NAVIGATION:
      pmf_event_unref(event);
      return FALSE;
    case PMF_EVENT_SEEK: {
      gdouble rate;
      PmfFormat format;
      PmfSeekFlags flags;
      PmfSeekType start_type, stop_type;
      gint64 start, stop;
      pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
      // From here on the sink pads are flushing, which is what sink_event() counts on when it
      // swallows the flush-starts coming back from upstream.
      if (flags & PMF_SEEK_FLAG_FLUSH) {
        pmf_collect_pads_set_flushing(ssim->collect, TRUE);
        pmf_pad_push_event(pad, pmf_event_new_flush_start());
      }
      // The new values are stored before the seek goes upstream, since data from the new position
      // may arrive while forward_event() is still running. collected() reads them under this lock.
      PMF_OBJECT_LOCK(ssim->collect);
      ssim->segment_rate = rate;
      // Only an absolute start is used as the position; for the other start types it is 0.
      ssim->segment_position = start_type == PMF_SEEK_TYPE_SET ? static_cast<guint64>(start) : 0;
      mark_segments_pending(ssim);
      PMF_OBJECT_UNLOCK(ssim->collect);
      if (!(flags & PMF_SEEK_FLAG_FLUSH))
        return forward_event(ssim, event);
      // A counter and not a flag, because seeks can arrive on several output pads at once, and the
      // first to finish must not end the protection of the others.
      g_atomic_int_inc(&ssim->priv->flushing_seeks);
      const gboolean forwarded = forward_event(ssim, event);
      g_atomic_int_dec_and_test(&ssim->priv->flushing_seeks);
      return forwarded;
    }
    default:
      return forward_event(ssim, event);
  }
}

// Streaming thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfSSim *ssim = ssim_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      // Swallowed flush-starts are reported as handled, so that the upstream element does not take
      // its seek for a failure.
      if (g_atomic_int_get(&ssim->priv->flushing_seeks) > 0) {
        PMF_DEBUG_OBJECT(pad, "flushing for our own seek already");
        pmf_event_unref(event);
        return TRUE;
      }
      break;
    case PMF_EVENT_FLUSH_STOP:
      // Downstream needs a new segment after a flush, so each output sends one before its next
      // frame.
      PMF_OBJECT_LOCK(ssim->collect);
      mark_segments_pending(ssim);
      PMF_OBJECT_UNLOCK(ssim->collect);
      break;
    case PMF_EVENT_NEWSEGMENT:
      PMF_DEBUG_OBJECT(pad, "new segment");
      break;
    default:
      break;
  }
  // This is the handler the collect pads installed, saved by request_new_pad(). Without this call
  // the collect pads would not learn of the flushes, segments and ends of their streams.
  return ssim->collect_event(pad, event);
}

// --- the cycle --------------------------------------------------------------------------------

// Streaming thread, stream lock held: every output ends.
void push_eos_everywhere(PmfSSim *ssim) {
  for (guint i = 0; i < ssim->src->len; i++) {
    auto *ctx = static_cast<PmfSSimOutputContext *>(g_ptr_array_index(ssim->src, i));
    // Each pad gets an event of its own, as the push takes it over.
    pmf_pad_push_event(ctx->pad, pmf_event_new_eos());
  }
}

void post_ssim_message(PmfSSim *ssim, PmfBuffer *out, const pmf::videomeasure::SsimStats &st) {
  // The message goes to the application over the bus, while measured_event() carries the same
  // three figures downstream alongside the frames.
  PmfStructure *s = pmf_structure_new("SSIM", "offset", G_TYPE_UINT64, PMF_BUFFER_OFFSET(out),
                                      "timestamp", G_TYPE_UINT64, PMF_BUFFER_TIMESTAMP(out), "mean",
                                      G_TYPE_FLOAT, st.mean, "lowest", G_TYPE_FLOAT, st.lowest,
                                      "highest", G_TYPE_FLOAT, st.highest, nullptr);
  pmf_element_post_message(PMF_ELEMENT(ssim), pmf_message_new_element(PMF_OBJECT(ssim), s));
}

PmfEvent *measured_event(PmfBuffer *modified, const pmf::videomeasure::SsimStats &st) {
  GValue mean = G_VALUE_INIT, lowest = G_VALUE_INIT, highest = G_VALUE_INIT;
  g_value_init(&mean, G_TYPE_FLOAT);
  g_value_init(&lowest, G_TYPE_FLOAT);
  g_value_init(&highest, G_TYPE_FLOAT);
  g_value_set_float(&mean, st.mean);
  g_value_set_float(&lowest, st.lowest);
  g_value_set_float(&highest, st.highest);
  PmfEvent *event =
      pmf_event_new_measured(PMF_BUFFER_OFFSET(modified), PMF_BUFFER_TIMESTAMP(modified), "SSIM",
                             &mean, &lowest, &highest);
  g_value_unset(&mean);
  g_value_unset(&lowest);
  g_value_unset(&highest);
  return event;
}

// Combines the flow results of the outputs of one cycle: any result other than OK and
// NOT_LINKED wins (the first one); NOT_LINKED only when every output was unlinked.
class FlowCombiner {
 public:
  // NOT_LINKED followed by OK gives OK, twice NOT_LINKED gives NOT_LINKED, and a cycle that pushed
  // nothing gives OK.
  void add(PmfFlowReturn ret) {
    if (ret == PMF_FLOW_NOT_LINKED) {
      unlinked_++;
    } else {
      pushed_++;
      if (ret != PMF_FLOW_OK && result_ == PMF_FLOW_OK)
        result_ = ret;
    }
  }
  // An unlinked output is not a failure here, so the loop in collected() goes on to serve the
  // others.
  bool failed() const { return result_ != PMF_FLOW_OK; }
  PmfFlowReturn result() const {
    if (result_ != PMF_FLOW_OK)
      return result_;
    return unlinked_ > 0 && pushed_ == 0 ? PMF_FLOW_NOT_LINKED : PMF_FLOW_OK;
  }

 private:
  PmfFlowReturn result_ = PMF_FLOW_OK;
  guint pushed_ = 0;
  guint unlinked_ = 0;
};

// The window table for the current settings and frame size, built anew when needed. Window
// lock held; the caller may go on using the table after letting go of it.
std::shared_ptr<const pmf::videomeasure::SsimWindows> windows_for(PmfSSim *ssim, int width,
                                                                  int height)
    PMF_REQUIRES(ssim->priv->lock) {
  // A reference to the member, so the assignment below stores the new table for later cycles.
  std::shared_ptr<const pmf::videomeasure::SsimWindows> &w = ssim->priv->windows;
  // Only the size is compared. A change of window type, size or sigma needs no check, since
  // set_property() discards the table.
  if (w && !w->empty() && w->width == width && w->height == height)
    return w;
  if (ssim->windowtype != 0 && ssim->windowtype != 1) {
    PMF_WARNING_OBJECT(ssim, "unknown window type - %d. Defaulting to %d", ssim->windowtype, 1);
    ssim->windowtype = 1;
  }
  w = std::make_shared<const pmf::videomeasure::SsimWindows>(pmf::videomeasure::build_ssim_windows(
      ssim->windowsize, static_cast<pmf::videomeasure::SsimWindowType>(ssim->windowtype),
      ssim->sigma, width, height));
  return w;
}

// The luma of |buffer|, or NULL when the buffer is shorter than a frame's luma plane.
const guint8 *luma_of(PmfBuffer *buffer, int width, int height) {
  // The four accepted formats are planar with the luma plane first, so the start of the buffer is
  // the luma. The cast comes before the product, which could overflow an int. Both sizes must be
  // positive, as a negative height would become a huge unsigned number.
  const gsize need = static_cast<gsize>(pmf::videomeasure::ssim_stride(width)) * height;
  return PMF_BUFFER_SIZE(buffer) >= need ? PMF_BUFFER_DATA(buffer) : nullptr;
}

// Streaming thread, stream lock held.
PmfFlowReturn collected(PmfCollectPads *pads, gpointer user_data) noexcept {
  PmfSSim *ssim = PMF_SSIM(user_data);
  // Read once, so that a property change during the cycle cannot mix the two computations; |means|
  // is filled only for type 0.
  const gint ssimtype = g_atomic_int_get(&ssim->ssimtype);
  if (ssimtype != 0 && ssimtype != 1)
    return PMF_FLOW_ERROR;

  // Every pad must hold a frame; one without data has ended.
  PmfCollectData *orig_data = nullptr;
  // All pads are peeked before any is popped. If one stream has ended, no frame has been taken
  // from the others, and every output ends along with it.
  for (GSList *l = pads->data; l; l = l->next) {
    auto *data = static_cast<PmfCollectData *>(l->data);
    MiniObjectRef<PmfBuffer> peeked(kAdopt, pmf_collect_pads_peek(pads, data));
    if (!peeked) {
      PMF_DEBUG_OBJECT(ssim, "no data available, must be EOS");
      push_eos_everywhere(ssim);
      return PMF_FLOW_UNEXPECTED;
    }
    if (data->pad == ssim->orig)
      orig_data = data;
  }
  if (!orig_data) {
    PMF_ELEMENT_ERROR(ssim, STREAM, FAILED, ("No original stream to compare with."),
                      ("the \"original\" pad was not requested"));
    return PMF_FLOW_ERROR;
  }

  PMF_OBJECT_LOCK(ssim);
  // Copied out so that the comparison, which takes a while, runs without the object lock.
  const int width = ssim->width, height = ssim->height;
  const gint fps_n = ssim->frame_rate, fps_d = ssim->frame_rate_base;
  PMF_OBJECT_UNLOCK(ssim);

  // |org| points into this buffer, which therefore has to live until the last modified stream has
  // been compared.
  MiniObjectRef<PmfBuffer> orgbuf(kAdopt, pmf_collect_pads_pop(pads, orig_data));
  // The size is still 0 when no caps were set, so this ends in the error below instead of a
  // division or lookup with an empty frame.
  const guint8 *org = width > 0 && height > 0 ? luma_of(orgbuf.get(), width, height) : nullptr;
  if (!org) {
    PMF_ELEMENT_ERROR(ssim, STREAM, FORMAT, (nullptr),
                      ("original frame of %u bytes is smaller than a %dx%d frame",
                       PMF_BUFFER_SIZE(orgbuf.get()), width, height));
    return PMF_FLOW_ERROR;
  }

  std::shared_ptr<const pmf::videomeasure::SsimWindows> table;
  {
    // The scope ends the lock right after the table is fetched; |table| then keeps it alive if a
    // property change discards it meanwhile.
    pmf::MutexGuard guard(&ssim->priv->lock);
    table = windows_for(ssim, width, height);
  }
  const pmf::videomeasure::SsimWindows &windows = *table;
  std::vector<float> &means = ssim->priv->means;
  if (ssimtype == 0) {
    // One value per pixel, without row padding: a 640x480 frame takes 307200 floats. They depend
    // on the original alone, so they are computed once and serve every modified stream of the
    // cycle.
    means.resize(static_cast<size_t>(width) * height);
    pmf::videomeasure::ssim_original_means(windows, org, means.data());
  }

  const gint stride = pmf::videomeasure::ssim_stride(width);
  FlowCombiner combined;
  bool outputs = false;
  // Ends at the first real failure; the frames of the pads not reached yet stay queued.
  for (GSList *l = pads->data; l && !combined.failed(); l = l->next) {
    auto *data = static_cast<PmfCollectData *>(l->data);
    if (data == orig_data)
      continue;
    // The frame is popped before the checks that may skip it. Otherwise this stream would fall one
    // frame behind the original and be compared with the wrong frames from then on.
    MiniObjectRef<PmfBuffer> modbuf(kAdopt, pmf_collect_pads_pop(pads, data));
    if (!modbuf)
      continue;
    // A gap frame holds no picture to compare, so this output gets nothing in this cycle and a
    // pending segment waits for its next frame.
    if (PMF_BUFFER_FLAG_IS_SET(modbuf.get(), PMF_BUFFER_FLAG_GAP))
      continue;
    auto *ctx =
        static_cast<PmfSSimOutputContext *>(g_object_get_data(G_OBJECT(data->pad), kContextKey));
    // The case of a pad requested with a negative number, such as "modified-1", which has no
    // output.
    if (!ctx)
      continue;
    const guint8 *mod = luma_of(modbuf.get(), width, height);
    if (!mod) {
      PMF_ELEMENT_ERROR(ssim, STREAM, FORMAT, (nullptr),
                        ("modified frame of %u bytes is smaller than a %dx%d frame",
                         PMF_BUFFER_SIZE(modbuf.get()), width, height));
      // Recorded in the combiner rather than returned, so that the counters are still advanced for
      // outputs already pushed.
      combined.add(PMF_FLOW_ERROR);
      break;
    }

    MiniObjectRef<PmfBuffer> out(kAdopt,
                                 pmf_buffer_new_and_alloc(static_cast<guint>(height * stride)));
    // A fresh buffer has undefined content, and where the stride exceeds the width the bytes at
    // the end of each row are not pixels of the map.
    std::memset(PMF_BUFFER_DATA(out.get()), 0, PMF_BUFFER_SIZE(out.get()));
    // setcaps() creates srccaps under this lock.
    PMF_OBJECT_LOCK(ssim);
    pmf_buffer_set_caps(out.get(), ssim->srccaps);
    PMF_OBJECT_UNLOCK(ssim);
    // Flags and times come from the modified frame, so the map lines up with the stream it
    // describes.
    pmf_buffer_copy_metadata(
        out.get(), modbuf.get(),
        static_cast<PmfBufferCopyFlags>(PMF_BUFFER_COPY_FLAGS | PMF_BUFFER_COPY_TIMESTAMPS));

    const pmf::videomeasure::SsimStats stats =
        ssimtype == 0
            ? pmf::videomeasure::ssim_canonical(windows, org, means.data(), mod,
                                                PMF_BUFFER_DATA(out.get()))
            : pmf::videomeasure::ssim_without_mu(windows, org, mod, PMF_BUFFER_DATA(out.get()));
    // Has to come before the push below, which gives the buffer away.
    post_ssim_message(ssim, out.get(), stats);

    PMF_OBJECT_LOCK(ssim->collect);
    const bool segment_pending = ctx->segment_pending;
    // Read and cleared in one locked step: a seek that sets the flag after this is not lost but
    // takes effect with the next frame. The events are pushed after unlocking, since downstream
    // may call back into src_event().
    ctx->segment_pending = FALSE;
    const gdouble rate = ssim->segment_rate;
    const guint64 position = ssim->segment_position;
    PMF_OBJECT_UNLOCK(ssim->collect);
    if (segment_pending) {
      // The segment must precede the first frame it applies to. Its start is the output time of
      // this cycle, the same for each output, because the timestamp advances only after the loop.
      pmf_pad_push_event(ctx->pad, pmf_event_new_new_segment_full(FALSE, rate, 1.0, PMF_FORMAT_TIME,
                                                                  ssim->timestamp, -1,
                                                                  static_cast<gint64>(position)));
    }
    // Sent ahead of its frame, so that a downstream element knows the figures when the frame
    // arrives.
    pmf_pad_push_event(ctx->pad, measured_event(modbuf.get(), stats));
    combined.add(pmf_pad_push(ctx->pad, out.release()));
    outputs = true;
  }

  // The position counters follow the output frames.
  if (outputs) {
    PmfClockTime duration = PMF_BUFFER_DURATION(orgbuf.get());
    // Without a duration on the original frame the frame rate gives it: 25/1 yields 1 s * 1 / 25 =
    // 40 ms. If the rate is unknown as well, the time stands still and only the offset moves on.
    if (duration == PMF_CLOCK_TIME_NONE && fps_n > 0)
      duration = pmf_util_uint64_scale(PMF_SECOND, static_cast<guint64>(fps_d),
                                       static_cast<guint64>(fps_n));
    if (duration != PMF_CLOCK_TIME_NONE)
      ssim->timestamp += static_cast<gint64>(duration);
    ssim->offset += 1;
  }

  PMF_OBJECT_LOCK(ssim->collect);
  ssim->segment_position = 0;
  PMF_OBJECT_UNLOCK(ssim->collect);
  return combined.result();
}

// --- pads ------------------------------------------------------------------------------------

PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *name) noexcept {
  PmfSSim *ssim = PMF_SSIM(element);
  if (PMF_PAD_TEMPLATE_DIRECTION(templ) != PMF_PAD_SINK) {
    g_warning("pmfssim: request new pad that is not a SINK pad\n");
    return nullptr;
  }
  if (!name) {
    g_warning("pmfssim: request new pad without a name (must be 'modified')\n");
    return nullptr;
  }

  const bool original = std::strcmp(name, "original") == 0;
  // Stays -1 for the original, which has no output pad.
  gint64 number = -1;
  if (!original) {
    if (!g_str_has_prefix(name, "modified")) {
      g_warning("pmfssim: request new pad with bad name %s (must be 'modified')\n", name);
      return nullptr;
    }
    // The conversion sets errno on overflow but does not clear it on success, so an old error
    // would otherwise look like a bad name.
    errno = 0;
    const char *digits = name + std::strlen("modified");
    // "modified12" gives 12 and the output "src12". Parsing stops at the first character that is
    // no digit, and a bare "modified" gives 0 and so "src0".
    number = g_ascii_strtoll(digits, nullptr, 10);
    if (errno != 0 || number < G_MININT || number > G_MAXINT) {
      g_warning("pmfssim: request new pad with bad name %s (must be 'modified')\n", name);
      return nullptr;
    }
  }

  PmfPad *pad = pmf_pad_new_from_template(templ, name);
  pmf_pad_set_getcaps_function(pad, sink_getcaps);
  pmf_pad_set_setcaps_function(pad, setcaps);
  // The plain struct size is enough, as the element keeps its per-stream data in the output
  // context and not in the collect data.
  pmf_collect_pads_add_pad(ssim->collect, pad, sizeof(PmfCollectData));
  // The order matters: adding the pad to the collect pads installs their event handler, which is
  // saved here before sink_event() takes its place. One field serves all pads, so it relies on
  // each being given the same handler.
  ssim->collect_event = pad->eventfunc;
  pmf_pad_set_event_function(pad, sink_event);
  if (!pmf_element_add_pad(element, pad)) {
    // Undoes the step above, so that the collect pads do not wait for data on a pad the element
    // does not have.
    pmf_collect_pads_remove_pad(ssim->collect, pad);
    return nullptr;
  }
  g_atomic_int_inc(&ssim->padcount);
  if (original) {
    // A borrowed pointer, used by collected() to tell the original from the others; release_pad()
    // clears it.
    ssim->orig = pad;
    return pad;
  }
  // Such a pad still takes part in each cycle, but its frames are dropped for want of an output.
  if (number < 0)
    return pad;

  pmf::GCharPtr srcname(g_strdup_printf("src%" G_GINT64_FORMAT, number));
  PmfPad *srcpad = pmf_pad_new_from_static_template(&src_template, srcname.get());
  pmf_pad_set_getcaps_function(srcpad, src_getcaps);
  pmf_pad_set_query_function(srcpad, src_query);
  pmf_pad_set_event_function(srcpad, src_event);
  if (!pmf_element_add_pad(element, srcpad)) {
    // Without its output the sink pad is of no use, so it is taken back from both the collect pads
    // and the element.
    pmf_collect_pads_remove_pad(ssim->collect, pad);
    pmf_element_remove_pad(element, pad);
    return nullptr;
  }
  auto *ctx = g_new0(PmfSSimOutputContext, 1);
  ctx->pad = srcpad;
  ctx->segment_pending = FALSE;
  // The pad only borrows the context: it belongs to ssim->src, whose free function releases it in
  // finalize().
  g_object_set_data(G_OBJECT(pad), kContextKey, ctx);
  // Seeks and flushes walk this array under the same lock in mark_segments_pending(), and adding
  // an entry may move its storage.
  PMF_OBJECT_LOCK(ssim->collect);
  g_ptr_array_add(ssim->src, ctx);
  PMF_OBJECT_UNLOCK(ssim->collect);
  return pad;
}

void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  PmfSSim *ssim = PMF_SSIM(element);
  // Taken out of the collect pads first, so that no later cycle waits for or reads from a pad that
  // is being removed.
  pmf_collect_pads_remove_pad(ssim->collect, pad);
  if (pad == ssim->orig)
    ssim->orig = nullptr;
  pmf_element_remove_pad(element, pad);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfSSim *ssim = PMF_SSIM(element);
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      // Everything is reset before the collect pads start, so the first cycle finds a position of
      // zero and every output marked for a segment.
      PMF_COLLECT_PADS_STREAM_LOCK(ssim->collect);
      ssim->timestamp = 0;
      ssim->offset = 0;
      PMF_COLLECT_PADS_STREAM_UNLOCK(ssim->collect);
      PMF_OBJECT_LOCK(ssim->collect);
      mark_segments_pending(ssim);
      ssim->segment_position = 0;
      ssim->segment_rate = 1.0;
      PMF_OBJECT_UNLOCK(ssim->collect);
      pmf_segment_init(&ssim->segment, PMF_FORMAT_UNDEFINED);
      pmf_collect_pads_start(ssim->collect);
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      // Stopped before the parent's handler runs, so that a streaming thread waiting in the
      // collect pads is released and does not hold up the shutdown of its pad.
      pmf_collect_pads_stop(ssim->collect);
      break;
    default:
      break;
  }
  return PMF_ELEMENT_CLASS(pmf_ssim_parent_class)->change_state(element, transition);
}

// --- properties ------------------------------------------------------------------------------

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfSSim *ssim = PMF_SSIM(object);
  switch (prop_id) {
    case PROP_SSIMTYPE:
      // Handled apart from the window settings: the table does not depend on the type, so neither
      // the lock nor a rebuild is needed.
      g_atomic_int_set(&ssim->ssimtype, g_value_get_int(value));
      return;
    case PROP_WINDOWTYPE:
    case PROP_WINDOWSIZE:
    case PROP_GAUSSSIGMA:
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      return;
  }
  // Setting the value and discarding the table are one step under the lock. Otherwise
  // windows_for() could run in between and go on using a table made from the old value.
  pmf::MutexGuard guard(&ssim->priv->lock);
  if (prop_id == PROP_WINDOWTYPE)
    ssim->windowtype = g_value_get_int(value);
  else if (prop_id == PROP_WINDOWSIZE)
    ssim->windowsize = g_value_get_int(value);
  else
    ssim->sigma = g_value_get_float(value);
  // The rebuild is left to the next cycle, so several changes in a row cost only one.
  ssim->priv->windows.reset();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfSSim *ssim = PMF_SSIM(object);
  switch (prop_id) {
    case PROP_SSIMTYPE:
      g_value_set_int(value, g_atomic_int_get(&ssim->ssimtype));
      return;
    case PROP_WINDOWTYPE:
    case PROP_WINDOWSIZE:
    case PROP_GAUSSSIGMA:
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      return;
  }
  pmf::MutexGuard guard(&ssim->priv->lock);
  if (prop_id == PROP_WINDOWTYPE)
    g_value_set_int(value, ssim->windowtype);
  else if (prop_id == PROP_WINDOWSIZE)
    g_value_set_int(value, ssim->windowsize);
  else
    g_value_set_float(value, ssim->sigma);
}

void finalize(GObject *object) noexcept {
  PmfSSim *ssim = PMF_SSIM(object);
  // The collect pads hold a plain pointer to this object as callback data, so they are let go
  // before the members that the callback uses.
  pmf_object_unref(PMF_OBJECT(ssim->collect));
  delete ssim->priv;
  if (ssim->sinkcaps)
    pmf_caps_unref(ssim->sinkcaps);
  if (ssim->srccaps)
    pmf_caps_unref(ssim->srccaps);
  // Frees the output contexts too, through the g_free given when the array was created.
  g_ptr_array_free(ssim->src, TRUE);
  G_OBJECT_CLASS(pmf_ssim_parent_class)->finalize(object);
}

}  // namespace

static void pmf_ssim_class_init(PmfSSimClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // Not construct properties, so GObject does not apply the defaults by itself; pmf_ssim_init()
  // sets the same constants, and the two have to agree.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_SSIMTYPE,
      g_param_spec_int("ssim-type", "SSIM type",
                       "Type of the SSIM metric. 0 - canonical. 1 - with fixed mu (almost the "
                       "same results, but roughly 20% faster)",
                       0, 1, kDefaultSsimType, flags));
  g_object_class_install_property(
      object_class, PROP_WINDOWTYPE,
      g_param_spec_int("window-type", "Window type",
                       "Type of the weighting in the window. 0 - no weighting. 1 - Gaussian "
                       "weighting (controlled by \"sigma\")",
                       0, 1, kDefaultWindowType, flags));
  g_object_class_install_property(
      object_class, PROP_WINDOWSIZE,
      g_param_spec_int("window-size", "Window size", "Size of a window.", 1, 22, kDefaultWindowSize,
                       flags));
  g_object_class_install_property(
      object_class, PROP_GAUSSSIGMA,
      g_param_spec_float("gauss-sigma", "Deviation (for Gauss function)",
                         "Used to calculate Gussian weights (only when using Gaussian window).",
                         G_MINFLOAT, 10.0f, kDefaultSigma, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &original_template);
  pmf_element_class_add_static_pad_template(element_class, &modified_template);
  pmf_element_class_set_details_simple(element_class, "SSim", "Filter/Analyzer/Video",
                                       "Calculate Y-SSIM for n+2 YUV video streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_ssim_init(PmfSSim *ssim) {
  ssim->priv = new PmfSSimPrivate();
  ssim->windowsize = kDefaultWindowSize;
  ssim->windowtype = kDefaultWindowType;
  ssim->sigma = kDefaultSigma;
  ssim->ssimtype = kDefaultSsimType;
  // The array owns its contexts, and request_new_pad() allocates them with g_new0() to match
  // g_free.
  ssim->src = g_ptr_array_new_with_free_func(g_free);
  ssim->padcount = 0;
  ssim->segment_rate = 1.0;
  pmf_segment_init(&ssim->segment, PMF_FORMAT_UNDEFINED);
  ssim->collect = pmf_collect_pads_new();
  // From now on the collect pads call collected() with this object once the pads have data or have
  // ended.
  pmf_collect_pads_set_function(ssim->collect, collected, ssim);
}
