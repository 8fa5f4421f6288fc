/* The camera bin's preview pipeline: turns one captured raw-video buffer into a buffer of the
 * preview caps, synchronously, through a private pipeline
 *   "appsrc" name=prev_src ! "videoscale" method=0 [! the caller's filter]
 *     ! "ffmpegcolorspace" ! "capsfilter" caps=<preview caps> ! "fakesink" name=prev_sink
 * whose sink hands the converted buffer over. The pipeline rests in READY between
 * conversions.
 *
 * Threads: every function runs in the caller's thread; a conversion blocks it for up to 25
 * seconds. The sink's handoff runs in the pipeline's streaming thread and stores its result
 * in the conversion's own record, which the pipeline stops using before the call returns. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct {
  PmfElement *pipeline;   /* the private pipeline (owned) */
  PmfElement *appsrc;     /* "prev_src" (owned by the pipeline) */
  PmfElement *capsfilter; /* holds the preview caps (owned by the pipeline) */
  PmfElement *appsink;    /* "prev_sink" (owned by the pipeline) */
  PmfElement *element;    /* the camera bin owning the record; not referenced */
} PmfCameraBinPreviewPipelineData;

/* Builds the pipeline for |caps| (transfer none, required) with |src_filter| (optional,
 * taken by the pipeline) between the scaler and the converter; NULL, with a warning, when an
 * element is missing or does not link. */
PmfCameraBinPreviewPipelineData *pmf_camerabin_preview_create_pipeline(PmfElement *element,
                                                                       PmfCaps *caps,
                                                                       PmfElement *src_filter);
/* Sets the pipeline to NULL and frees everything. */
void pmf_camerabin_preview_destroy_pipeline(PmfCameraBinPreviewPipelineData *data);
/* The preview of |buf| (which must carry caps; transfer none, given back with its flags as
 * they were) as a new buffer, or NULL with a warning. */
PmfBuffer *pmf_camerabin_preview_convert(PmfCameraBinPreviewPipelineData *data, PmfBuffer *buf);
/* Sends |event| (consumed) to "prev_src"; its answer, or FALSE without one. */
gboolean pmf_camerabin_preview_send_event(PmfCameraBinPreviewPipelineData *data, PmfEvent *event);
/* Replaces the preview caps; the pipeline comes back to the state it was in or going to. */
void pmf_camerabin_preview_set_caps(PmfCameraBinPreviewPipelineData *data, PmfCaps *caps);

G_END_DECLS
