// The camera bin's preview pipeline.

#include "plugins-teskor/pmf/camerabin/camerabinpreview.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include "plugins-teskor/pmf/camerabin/pmfcamerabin.h"

// Turns single captured buffers into preview images by running each through a small private
// pipeline and waiting for the outcome. The creating function makes, adds and links the elements
// and leaves the pipeline unstarted. A conversion then configures the source for one buffer,
// starts the pipeline, pushes the buffer and waits on the bus, while the sink's callback stores
// the converted buffer in a record on the caller's stack. Conversions and caps changes both alter
// the pipeline's state and no lock serialises them here, so calls on one record must not overlap.
#define PMF_CAT_DEFAULT pmf_camerabin_debug

namespace {

// Bounds the wait on the bus, so that a conversion which never ends still returns NULL to its
// caller.
constexpr PmfClockTime kConversionTimeout = 25 * PMF_SECOND;

using ElementRef = pmf::ObjectRef<PmfElement>;

// What one conversion's handoff hands over; lives in the conversion's frame.
struct Handoff {
  pmf::Mutex lock;
  PmfBuffer *result PMF_GUARDED_BY(lock) = nullptr;  // a reference, or NULL
};

// Runs in the streaming thread while the converting thread waits on the bus. The buffer is only
// lent for the duration of the signal, so keeping it takes a reference of its own.
void handoff_cb(PmfElement *, PmfBuffer *buffer, PmfPad *, gpointer data) noexcept {
  auto *handoff = static_cast<Handoff *>(data);
  PMF_DEBUG("received converted buffer %p with caps %" PMF_PTR_FORMAT, buffer,
            PMF_BUFFER_CAPS(buffer));
  pmf::MutexGuard guard(&handoff->lock);
  // A later handoff replaces an earlier one, whose reference has to be dropped here or it would
  // leak.
  if (handoff->result)
    pmf_buffer_unref(handoff->result);
  handoff->result = pmf_buffer_ref(buffer);
}

// The handoff's buffer, taken out of it (transfer full), or NULL.
PmfBuffer *take_result(Handoff *handoff) {
  pmf::MutexGuard guard(&handoff->lock);
  // Emptying the field moves the reference to the caller, so a second call gets NULL and the
  // buffer cannot be released twice.
  return std::exchange(handoff->result, nullptr);
}

PmfElement *make_element(const char *factory, const char *name, GError **error) {
  // The first failure sticks: once an error is set, later calls make nothing and return NULL, so
  // one check after a run of calls is enough and the message names the first missing factory.
  if (*error)
    return nullptr;
  PmfElement *element = pmf_element_factory_make(factory, name);
  if (!element) {
    g_set_error(error, PMF_CORE_ERROR, PMF_CORE_ERROR_MISSING_PLUGIN,
                "cannot create element '%s' - please check your Plumora installation", factory);
  }
  return element;
}

bool link(PmfElement *src, PmfElement *sink) {
  return pmf_element_link_pads(src, "src", sink, "sink");
}

}  // namespace

PmfCameraBinPreviewPipelineData *pmf_camerabin_preview_create_pipeline(PmfElement *element,
                                                                       PmfCaps *caps,
                                                                       PmfElement *src_filter) {
  g_return_val_if_fail(caps != nullptr, nullptr);

  auto *data = g_new0(PmfCameraBinPreviewPipelineData, 1);
  data->pipeline = pmf_pipeline_new(nullptr);
  GError *error = nullptr;
  PmfElement *src = make_element("appsrc", "prev_src", &error);
  PmfElement *vscale = make_element("videoscale", nullptr, &error);
  PmfElement *csp = make_element("ffmpegcolorspace", nullptr, &error);
  PmfElement *filter = make_element("capsfilter", nullptr, &error);
  PmfElement *sink = make_element("fakesink", "prev_sink", &error);
  if (error) {
    PMF_WARNING("Preview pipeline element creation failed: %s", error->message);
    g_error_free(error);
    // These elements are in no bin yet, so the pipeline's destruction would not free them. Each
    // still has a floating reference, which is sunk into an owned one and then dropped. If
    // "videoscale" is missing, only src is set and the other four are NULL.
    for (PmfElement *made : {src, vscale, csp, filter, sink}) {
      if (made)
        pmf_object_unref(pmf_object_ref_sink(made));
    }
    PMF_WARNING("Could not create preview pipeline");
    pmf_camerabin_preview_destroy_pipeline(data);
    return nullptr;
  }

  // The bin takes over the floating references, so from here on destroying the pipeline also frees
  // the elements.
  pmf_bin_add_many(PMF_BIN(data->pipeline), src, vscale, csp, filter, sink, nullptr);
  if (src_filter)
    pmf_bin_add(PMF_BIN(data->pipeline), src_filter);
  data->appsrc = src;
  data->capsfilter = filter;
  data->appsink = sink;
  data->element = element;

  PMF_DEBUG("preview format is: %" PMF_PTR_FORMAT, caps);
  g_object_set(filter, "caps", caps, nullptr);
  // The sink emits "handoff" only with signal-handoffs on; without it a conversion would reach EOS
  // with no result.
  g_object_set(sink, "preroll-queue-len", 1, "signal-handoffs", TRUE, nullptr);
  g_object_set(vscale, "method", 0, nullptr);

  // The chain stops at the first link that fails. With a caller's filter five links are made,
  // without it four, as the scaler then feeds the converter directly.
  bool linked =
      link(src, vscale) &&
      (src_filter ? link(vscale, src_filter) && link(src_filter, csp) : link(vscale, csp)) &&
      link(csp, filter) && link(filter, sink);
  if (!linked) {
    PMF_WARNING("Could not create preview pipeline");
    pmf_camerabin_preview_destroy_pipeline(data);
    return nullptr;
  }
  return data;
}

void pmf_camerabin_preview_destroy_pipeline(PmfCameraBinPreviewPipelineData *data) {
  if (!data)
    return;
  if (data->pipeline) {
    // Elements must be in the NULL state before their last reference goes; this also ends any
    // streaming still under way.
    pmf_element_set_state(data->pipeline, PMF_STATE_NULL);
    pmf_object_unref(data->pipeline);
  }
  g_free(data);
}

PmfBuffer *pmf_camerabin_preview_convert(PmfCameraBinPreviewPipelineData *data, PmfBuffer *buf) {
  g_return_val_if_fail(PMF_BUFFER_CAPS(buf) != nullptr, nullptr);
  g_return_val_if_fail(data != nullptr, nullptr);

  if (!data->pipeline) {
    PMF_WARNING("pipeline is NULL");
    g_warning("Could not make preview image: %s", "no pipeline (unknown error)");
    return nullptr;
  }
  // The lookup returns a new reference, which the wrapper adopts and drops on every return path.
  ElementRef src(pmf::kAdopt, pmf_bin_get_by_name(PMF_BIN(data->pipeline), "prev_src"));
  ElementRef sink(pmf::kAdopt, pmf_bin_get_by_name(PMF_BIN(data->pipeline), "prev_sink"));
  if (!src || !sink) {
    PMF_WARNING("pipeline doesn't have src / sink elements");
    g_warning("Could not make preview image: %s", "missing elements in pipeline (unknown error)");
    return nullptr;
  }

  // With num-buffers at 1 the source ends the stream after this buffer, and that EOS is what the
  // wait below looks for. Size and caps are set anew for each call, since captures may differ.
  g_object_set(src.get(), "size", gint64(PMF_BUFFER_SIZE(buf)), "blocksize",
               guint(PMF_BUFFER_SIZE(buf)), "caps", PMF_BUFFER_CAPS(buf), "num-buffers", 1,
               nullptr);
  Handoff handoff;
  const gulong handler = g_signal_connect(sink.get(), "handoff", G_CALLBACK(handoff_cb), &handoff);

  // No element of the preview pipeline changes the capture in place: the caller's reference
  // and the source's keep it unwritable there. Its flags are not touched, since other branches
  // of the camera read the same buffer meanwhile.
  pmf_element_set_state(data->pipeline, PMF_STATE_PLAYING);
  PmfFlowReturn pushed;
  g_signal_emit_by_name(src.get(), "push-buffer", buf, &pushed);

  PmfBuffer *result = nullptr;
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_element_get_bus(data->pipeline));
  // EOS is posted once the sink has seen the end of the stream, thus after the handoff of the
  // buffer before it. NULL means that the time ran out.
  PmfMessage *msg =
      pmf_bus_timed_pop_filtered(bus.get(), kConversionTimeout,
                                 static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  // The pipeline stops streaming before the handler goes, so that no handoff comes after
  // this call has returned.
  pmf_element_set_state(data->pipeline, PMF_STATE_READY);
  g_signal_handler_disconnect(sink.get(), handler);

  // Only EOS yields a result. After it the first take empties the record and the later one finds
  // NULL; if the time runs out after a handoff, the result stays NULL and the later take releases
  // the buffer.
  if (msg && PMF_MESSAGE_TYPE(msg) == PMF_MESSAGE_EOS) {
    result = take_result(&handoff);
    if (!result)
      PMF_WARNING("EOS but no result frame?!");
  } else if (msg) {
    GError *error = nullptr;
    gchar *debug = nullptr;
    pmf_message_parse_error(msg, &error, &debug);
    if (error) {
      g_warning("Could not make preview image: %s", error->message);
      PMF_DEBUG("%s [debug: %s]", error->message, debug);
      g_error_free(error);
    } else {
      g_warning("Could not make preview image (and NULL error!)");
    }
    g_free(debug);
  } else {
    g_warning("Could not make preview image: %s", "timeout during conversion");
  }
  if (msg)
    pmf_message_unref(msg);
  // A buffer handed over before an error or the timeout is no result.
  if (PmfBuffer *stale = take_result(&handoff))
    pmf_buffer_unref(stale);

  return result;
}

gboolean pmf_camerabin_preview_send_event(PmfCameraBinPreviewPipelineData *data, PmfEvent *event) {
  ElementRef src(pmf::kAdopt, pmf_bin_get_by_name(PMF_BIN(data->pipeline), "prev_src"));
  if (!src) {
    PMF_WARNING("Preview pipeline doesn't have src element, can't push event");
    // Sending would have consumed the event, so this path has to release it itself.
    pmf_event_unref(event);
    return FALSE;
  }
  PMF_DEBUG("Pushing event %p to preview pipeline", event);
  return pmf_element_send_event(src.get(), event);
}

void pmf_camerabin_preview_set_caps(PmfCameraBinPreviewPipelineData *data, PmfCaps *caps) {
  g_return_if_fail(data->pipeline != nullptr);
  g_return_if_fail(caps != nullptr);
  PmfState current, pending;
  // A timeout of 0 reads the state without waiting for a change to finish. A pipeline settled in
  // READY reports no pending state and returns to READY; one on its way from READY to PLAYING
  // reports PLAYING as pending and goes there. If the query reports failure, PLAYING is the
  // target.
  if (pmf_element_get_state(data->pipeline, &current, &pending, 0) == PMF_STATE_CHANGE_FAILURE) {
    current = PMF_STATE_PLAYING;
    pending = PMF_STATE_VOID_PENDING;
  }
  // Going down to NULL stops the data flow and drops the negotiated formats, so the new caps apply
  // from a fresh start.
  pmf_element_set_state(data->pipeline, PMF_STATE_NULL);
  g_object_set(data->capsfilter, "caps", caps, nullptr);
  pmf_element_set_state(data->pipeline, pending != PMF_STATE_VOID_PENDING ? pending : current);
}
