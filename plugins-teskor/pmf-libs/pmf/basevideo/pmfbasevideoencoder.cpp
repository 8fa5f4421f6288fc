// PmfBaseVideoEncoder: frames in flight between a raw-video sink pad and a coded source pad.
#include "pmfbasevideoencoder.h"

#include <pmf/cxx/ref.h>

#include "libs/pmf/base/pmfbaseclass_private.h"

// Turns input buffers into numbered frames, lends them to a subclass for coding and sends the
// results on. set_format must succeed before handle_buffer accepts data; handle_buffer queues a
// frame and calls the subclass, which hands it back through pmf_base_video_encoder_finish_frame,
// at once or later and in whatever order it codes. That call takes the frame off the list, stamps
// and pushes its output and frees it. The list and counters are shared by these steps, and reset
// clears them at start, stop, flush and finalisation.
PMF_DEBUG_CATEGORY_STATIC(basevideoencoder_debug);
#define PMF_CAT_DEFAULT basevideoencoder_debug

namespace {

PmfEncoderClass *parent_class = nullptr;

PmfBaseVideoEncoderClass *class_of(PmfBaseVideoEncoder *enc) {
  return PMF_BASE_VIDEO_ENCODER_GET_CLASS(enc);
}

// Releases the references the frame still holds. A buffer that was handed on must have its slot
// cleared first, or it would be unreferenced twice.
void frame_free(PmfVideoFrame *frame) {
  if (frame->sink_buffer)
    pmf_buffer_unref(frame->sink_buffer);
  if (frame->src_buffer)
    pmf_buffer_unref(frame->src_buffer);
  g_free(frame);
}

// Drops every frame in flight and restarts the counters. Streaming thread or, with the pads
// inactive, the application thread.
void reset(PmfBaseVideoEncoder *enc) {
  // The list is detached before its frames are freed, so |enc| does not point at released nodes
  // meanwhile. Frame pointers a subclass got from handle_frame are dead afterwards.
  g_list_free_full(std::exchange(enc->frames, nullptr),
                   [](gpointer frame) { frame_free(static_cast<PmfVideoFrame *>(frame)); });
  enc->n_frames_in = enc->n_frames_out = enc->distance_from_sync = 0;
  enc->draining = FALSE;
}

// Streaming thread.
gboolean set_format(PmfEncoder *base, PmfCaps *caps) noexcept {
  auto *enc = PMF_BASE_VIDEO_ENCODER(base);
  // Built aside, so caps without a video format leave the current state untouched. The zero fill
  // also gives the clean offsets their value of 0.
  PmfVideoState state = {};
  if (!pmf_video_format_parse_caps(caps, &state.format, &state.width, &state.height)) {
    PMF_WARNING_OBJECT(enc, "caps without a raw-video format: %" PMF_PTR_FORMAT, caps);
    return FALSE;
  }
  if (!pmf_video_parse_caps_framerate(caps, &state.fps_n, &state.fps_d)) {
    state.fps_n = 0;
    state.fps_d = 1;
  }
  if (!pmf_video_parse_caps_pixel_aspect_ratio(caps, &state.par_n, &state.par_d)) {
    state.par_n = 1;
    state.par_d = 1;
  }
  pmf_video_format_parse_caps_interlaced(caps, &state.interlaced);
  state.clean_width = state.width;
  state.clean_height = state.height;
  state.bytes_per_picture = pmf_video_format_get_size(state.format, state.width, state.height);
  // Stored before the subclass is called, because its set_format may use
  // pmf_base_video_encoder_set_latency_fields, which reads the frame rate from here.
  enc->state = state;
  PmfBaseVideoEncoderClass *klass = class_of(enc);
  return klass->set_format ? klass->set_format(enc, &enc->state) : TRUE;
}

// Streaming thread.
PmfFlowReturn handle_buffer(PmfEncoder *base, PmfBuffer *buffer) noexcept {
  auto *enc = PMF_BASE_VIDEO_ENCODER(base);
  PmfBaseVideoEncoderClass *klass = class_of(enc);
  // A width of 0 means no caps were accepted since start. The buffer belongs to this function and
  // no frame has taken it yet, so it is released here.
  if (!klass->handle_frame || enc->state.width == 0) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(enc, CORE, NEGOTIATION, (NULL), ("no input format before data"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  auto *frame = g_new0(PmfVideoFrame, 1);
  frame->sink_buffer = buffer;
  frame->presentation_timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  frame->presentation_duration = PMF_BUFFER_DURATION(buffer);
  frame->system_frame_number = enc->n_frames_in;
  frame->presentation_frame_number = enc->n_frames_in;
  // Stays -1 until finish_frame knows the coding order.
  frame->decode_frame_number = -1;
  ++enc->n_frames_in;
  // Queued before the call, since the subclass may finish the frame inside handle_frame. The frame
  // may then be freed already, so it must not be touched after the call.
  enc->frames = g_list_append(enc->frames, frame);
  return klass->handle_frame(enc, frame);
}

// Streaming thread, at end of stream.
void drain(PmfEncoder *base) noexcept {
  auto *enc = PMF_BASE_VIDEO_ENCODER(base);
  if (!class_of(enc)->finish)
    return;
  // finish_frame reads this flag to mark the last drained frame, so it is set only around finish.
  enc->draining = TRUE;
  class_of(enc)->finish(enc);
  enc->draining = FALSE;
}

// Streaming thread, when a flush ends.
void flush(PmfEncoder *base) noexcept {
  // The negotiated state is kept, so data after a flush needs no new caps.
  reset(PMF_BASE_VIDEO_ENCODER(base));
}

// Application thread, before the pads activate.
gboolean start(PmfEncoder *base) noexcept {
  auto *enc = PMF_BASE_VIDEO_ENCODER(base);
  reset(enc);
  // Back to width 0, which makes handle_buffer refuse data until set_format has run again.
  enc->state = PmfVideoState{};
  return !class_of(enc)->start || class_of(enc)->start(enc);
}

// Application thread, after the pads stopped.
gboolean stop(PmfEncoder *base) noexcept {
  auto *enc = PMF_BASE_VIDEO_ENCODER(base);
  // The subclass stops first, while the frames it may still refer to exist; they are dropped
  // afterwards even if it reports failure.
  const gboolean ok = !class_of(enc)->stop || class_of(enc)->stop(enc);
  reset(enc);
  return ok;
}

void finalize(GObject *object) noexcept {
  reset(PMF_BASE_VIDEO_ENCODER(object));
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer g_class, gpointer) noexcept {
  parent_class = PMF_ENCODER_CLASS(g_type_class_peek_parent(g_class));
  G_OBJECT_CLASS(g_class)->finalize = finalize;
  PmfEncoderClass *klass = PMF_ENCODER_CLASS(g_class);
  klass->start = start;
  klass->stop = stop;
  klass->set_format = set_format;
  klass->handle_buffer = handle_buffer;
  klass->drain = drain;
  klass->flush = flush;
  if (!basevideoencoder_debug)
    PMF_DEBUG_CATEGORY_INIT(basevideoencoder_debug, "basevideoencoder", 0, "Base Video Encoder");
}

}  // namespace

GType pmf_base_video_encoder_get_type(void) {
  static gsize type_id = 0;
  return pmf::detail::register_abstract_subclass(PMF_TYPE_ENCODER, &type_id, "PmfBaseVideoEncoder",
                                                 sizeof(PmfBaseVideoEncoderClass), class_init,
                                                 sizeof(PmfBaseVideoEncoder), nullptr);
}

PmfVideoState *pmf_base_video_encoder_get_state(PmfBaseVideoEncoder *encoder) {
  g_return_val_if_fail(PMF_IS_BASE_VIDEO_ENCODER(encoder), nullptr);
  return &encoder->state;
}

void pmf_base_video_encoder_set_latency(PmfBaseVideoEncoder *encoder, PmfClockTime latency) {
  g_return_if_fail(PMF_IS_BASE_VIDEO_ENCODER(encoder));
  pmf_encoder_set_latency(PMF_ENCODER(encoder), latency);
}

void pmf_base_video_encoder_set_latency_fields(PmfBaseVideoEncoder *encoder, int n_fields) {
  g_return_if_fail(PMF_IS_BASE_VIDEO_ENCODER(encoder));
  // A frame has two fields, hence the doubled rate: 2 fields at 25/1 give 2 * PMF_SECOND * 1 / 50,
  // or 1/25 second. A count of zero or less gives 0.
  const PmfVideoState &state = encoder->state;
  // Without a frame rate a field has no duration.
  const PmfClockTime latency =
      state.fps_n > 0 && n_fields > 0
          ? pmf_util_uint64_scale(guint64(n_fields) * PMF_SECOND, guint64(state.fps_d),
                                  2 * guint64(state.fps_n))
          : 0;
  pmf_base_video_encoder_set_latency(encoder, latency);
}

PmfVideoFrame *pmf_base_video_encoder_get_oldest_frame(PmfBaseVideoEncoder *encoder) {
  g_return_val_if_fail(PMF_IS_BASE_VIDEO_ENCODER(encoder), nullptr);
  // Arrival order puts the earliest unfinished frame at the head, even when later ones were
  // finished before it.
  return encoder->frames ? static_cast<PmfVideoFrame *>(encoder->frames->data) : nullptr;
}

PmfFlowReturn pmf_base_video_encoder_finish_frame(PmfBaseVideoEncoder *encoder,
                                                  PmfVideoFrame *frame) {
  g_return_val_if_fail(PMF_IS_BASE_VIDEO_ENCODER(encoder), PMF_FLOW_ERROR);
  g_return_val_if_fail(frame != nullptr, PMF_FLOW_ERROR);
  // Found by pointer, so frames may finish in any order. It must leave the list before the
  // end-of-stream test below, which asks whether others remain.
  encoder->frames = g_list_remove(encoder->frames, frame);
  if (frame->is_sync_point)
    encoder->distance_from_sync = 0;
  // Frames finished as sync, delta, delta, sync get 0, 1, 2, 0.
  frame->distance_from_sync = encoder->distance_from_sync++;
  // Arrivals 0, 1, 2 finished in the order 0, 2, 1 get decode numbers 0, 1, 2. A frame without
  // output uses up a number too.
  frame->decode_frame_number = encoder->n_frames_out++;
  // The last frame of the drain at end of stream.
  frame->is_eos = encoder->draining && !encoder->frames;
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (PmfBuffer *out = frame->src_buffer) {
    PMF_BUFFER_TIMESTAMP(out) = frame->presentation_timestamp;
    PMF_BUFFER_DURATION(out) = frame->presentation_duration;
    if (frame->is_sync_point)
      PMF_BUFFER_FLAG_UNSET(out, PMF_BUFFER_FLAG_DELTA_UNIT);
    else
      PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DELTA_UNIT);
    PmfBaseVideoEncoderClass *klass = class_of(encoder);
    if (klass->shape_output) {
      ret = klass->shape_output(encoder, frame);
    } else {
      // The push takes the reference, so the slot is cleared to keep frame_free from dropping it
      // again.
      frame->src_buffer = nullptr;
      ret = pmf_encoder_push(PMF_ENCODER(encoder), out);
    }
  }
  // The frame is freed whatever the push returned, so the caller must not use it again.
  frame_free(frame);
  return ret;
}
