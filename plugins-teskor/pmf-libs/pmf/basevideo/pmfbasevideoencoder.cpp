// PmfBaseVideoEncoder: frames in flight between a raw-video sink pad and a coded source pad.
#include "pmfbasevideoencoder.h"

#include <pmf/cxx/ref.h>

#include "libs/pmf/base/pmfbaseclass_private.h"

PMF_DEBUG_CATEGORY_STATIC(basevideoencoder_debug);
#define PMF_CAT_DEFAULT basevideoencoder_debug

namespace {

PmfElementClass *parent_class = nullptr;

PmfBaseVideoEncoderClass *class_of(PmfBaseVideoEncoder *enc) {
  return PMF_BASE_VIDEO_ENCODER_GET_CLASS(enc);
}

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
  g_list_free_full(std::exchange(enc->frames, nullptr),
                   [](gpointer frame) { frame_free(static_cast<PmfVideoFrame *>(frame)); });
  enc->n_frames_in = enc->n_frames_out = enc->distance_from_sync = 0;
  enc->draining = FALSE;
}

gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  pmf::ObjectRef<PmfBaseVideoEncoder> enc(pmf::kAdopt,
                                          PMF_BASE_VIDEO_ENCODER(pmf_pad_get_parent_element(pad)));
  PmfVideoState state = {};
  if (!pmf_video_format_parse_caps(caps, &state.format, &state.width, &state.height)) {
    PMF_WARNING_OBJECT(enc.get(), "caps without a raw-video format: %" PMF_PTR_FORMAT, caps);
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
  enc->state = state;
  PmfBaseVideoEncoderClass *klass = class_of(enc.get());
  return klass->set_format ? klass->set_format(enc.get(), &enc->state) : TRUE;
}

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *enc = PMF_BASE_VIDEO_ENCODER(PMF_PAD_PARENT(pad));
  PmfBaseVideoEncoderClass *klass = class_of(enc);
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
  frame->decode_frame_number = -1;
  ++enc->n_frames_in;
  enc->frames = g_list_append(enc->frames, frame);
  return klass->handle_frame(enc, frame);
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  pmf::ObjectRef<PmfBaseVideoEncoder> enc(pmf::kAdopt,
                                          PMF_BASE_VIDEO_ENCODER(pmf_pad_get_parent_element(pad)));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      if (class_of(enc.get())->finish) {
        enc->draining = TRUE;
        class_of(enc.get())->finish(enc.get());
        enc->draining = FALSE;
      }
      break;
    case PMF_EVENT_FLUSH_STOP:
      reset(enc.get());
      break;
    default:
      break;
  }
  return pmf_pad_push_event(enc->srcpad, event);
}

gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return pmf_pad_query_default(pad, query);
  pmf::ObjectRef<PmfBaseVideoEncoder> enc(pmf::kAdopt,
                                          PMF_BASE_VIDEO_ENCODER(pmf_pad_get_parent_element(pad)));
  if (!enc)
    return FALSE;
  if (!pmf_pad_peer_query(enc->sinkpad, query))
    return FALSE;
  gboolean live;
  PmfClockTime min, max;
  pmf_query_parse_latency(query, &live, &min, &max);
  PMF_OBJECT_LOCK(enc.get());
  const PmfClockTime latency = enc->latency;
  PMF_OBJECT_UNLOCK(enc.get());
  min += latency;
  if (PMF_CLOCK_TIME_IS_VALID(max))
    max += latency;
  pmf_query_set_latency(query, live, min, max);
  return TRUE;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *enc = PMF_BASE_VIDEO_ENCODER(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    reset(enc);
    enc->state = PmfVideoState{};
    if (class_of(enc)->start && !class_of(enc)->start(enc))
      return PMF_STATE_CHANGE_FAILURE;
  }
  PmfStateChangeReturn ret = parent_class->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    if (class_of(enc)->stop && !class_of(enc)->stop(enc))
      ret = PMF_STATE_CHANGE_FAILURE;
    reset(enc);
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  reset(PMF_BASE_VIDEO_ENCODER(object));
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer g_class, gpointer) noexcept {
  parent_class = PMF_ELEMENT_CLASS(g_type_class_peek_parent(g_class));
  G_OBJECT_CLASS(g_class)->finalize = finalize;
  PMF_ELEMENT_CLASS(g_class)->change_state = change_state;
  if (!basevideoencoder_debug)
    PMF_DEBUG_CATEGORY_INIT(basevideoencoder_debug, "basevideoencoder", 0, "Base Video Encoder");
}

void instance_init(GTypeInstance *instance, gpointer g_class) noexcept {
  auto *enc = PMF_BASE_VIDEO_ENCODER(instance);
  auto *element_class = PMF_ELEMENT_CLASS(g_class);
  enc->sinkpad = pmf::detail::add_templated_pad(PMF_ELEMENT(enc), element_class, "sink");
  enc->srcpad = pmf::detail::add_templated_pad(PMF_ELEMENT(enc), element_class, "src");
  if (!enc->sinkpad || !enc->srcpad)
    return;
  pmf_pad_set_setcaps_function(enc->sinkpad, sink_setcaps);
  pmf_pad_set_chain_function(enc->sinkpad, chain);
  pmf_pad_set_event_function(enc->sinkpad, sink_event);
  pmf_pad_set_query_function(enc->srcpad, src_query);
  pmf_pad_use_fixed_caps(enc->srcpad);
}

}  // namespace

GType pmf_base_video_encoder_get_type(void) {
  static gsize type_id = 0;
  return pmf::detail::register_abstract_element(&type_id, "PmfBaseVideoEncoder",
                                                sizeof(PmfBaseVideoEncoderClass), class_init,
                                                sizeof(PmfBaseVideoEncoder), instance_init);
}

PmfVideoState *pmf_base_video_encoder_get_state(PmfBaseVideoEncoder *encoder) {
  g_return_val_if_fail(PMF_IS_BASE_VIDEO_ENCODER(encoder), nullptr);
  return &encoder->state;
}

void pmf_base_video_encoder_set_latency(PmfBaseVideoEncoder *encoder, PmfClockTime latency) {
  g_return_if_fail(PMF_IS_BASE_VIDEO_ENCODER(encoder));
  PMF_OBJECT_LOCK(encoder);
  encoder->latency = latency;
  PMF_OBJECT_UNLOCK(encoder);
  pmf_element_post_message(PMF_ELEMENT(encoder), pmf_message_new_latency(PMF_OBJECT_CAST(encoder)));
}

void pmf_base_video_encoder_set_latency_fields(PmfBaseVideoEncoder *encoder, int n_fields) {
  g_return_if_fail(PMF_IS_BASE_VIDEO_ENCODER(encoder));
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
  return encoder->frames ? static_cast<PmfVideoFrame *>(encoder->frames->data) : nullptr;
}

PmfFlowReturn pmf_base_video_encoder_finish_frame(PmfBaseVideoEncoder *encoder,
                                                  PmfVideoFrame *frame) {
  g_return_val_if_fail(PMF_IS_BASE_VIDEO_ENCODER(encoder), PMF_FLOW_ERROR);
  g_return_val_if_fail(frame != nullptr, PMF_FLOW_ERROR);
  encoder->frames = g_list_remove(encoder->frames, frame);
  if (frame->is_sync_point)
    encoder->distance_from_sync = 0;
  frame->distance_from_sync = encoder->distance_from_sync++;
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
      frame->src_buffer = nullptr;
      pmf_buffer_set_caps(out, PMF_PAD_CAPS(encoder->srcpad));
      ret = pmf_pad_push(encoder->srcpad, out);
    }
  }
  frame_free(frame);
  return ret;
}
