/* PmfFakeSink ("fakesink"): takes buffers and does nothing with them, for tests and
 * pipelines that need an end.
 *
 * Each buffer is reported before it is dropped: "last-message" (announced by notify)
 * unless "silent", the "handoff" signal (and "preroll-handoff" for the buffer the sink
 * prerolls on) with "signal-handoffs", a hex dump on standard output with "dump". Events
 * are reported the same way. After "num-buffers" buffers the sink answers end of stream.
 * "state-error" makes one state change fail with an error, to test how applications cope.
 *
 * Of the base sink: "sync" (off by default here), "async", "preroll-queue-len" and the
 * others; the sink pad works in push mode, and in pull mode with "can-activate-pull". */
#pragma once

#include <pmf/base/pmfbasesink.h>

G_BEGIN_DECLS

typedef enum {
  PMF_FAKE_SINK_STATE_ERROR_NONE = 0,
  PMF_FAKE_SINK_STATE_ERROR_NULL_READY,
  PMF_FAKE_SINK_STATE_ERROR_READY_PAUSED,
  PMF_FAKE_SINK_STATE_ERROR_PAUSED_PLAYING,
  PMF_FAKE_SINK_STATE_ERROR_PLAYING_PAUSED,
  PMF_FAKE_SINK_STATE_ERROR_PAUSED_READY,
  PMF_FAKE_SINK_STATE_ERROR_READY_NULL
} PmfFakeSinkStateError;

#define PMF_TYPE_FAKE_SINK_STATE_ERROR (pmf_fake_sink_state_error_get_type())
GType pmf_fake_sink_state_error_get_type(void);

#define PMF_TYPE_FAKE_SINK (pmf_fake_sink_get_type())
#define PMF_FAKE_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FAKE_SINK, PmfFakeSink))
#define PMF_IS_FAKE_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FAKE_SINK))

typedef struct _PmfFakeSink PmfFakeSink;
typedef struct _PmfFakeSinkClass PmfFakeSinkClass;
typedef struct _PmfFakeSinkPrivate PmfFakeSinkPrivate;

struct _PmfFakeSink {
  PmfBaseSink element;

  /*< private >*/
  PmfFakeSinkPrivate *priv;
};

struct _PmfFakeSinkClass {
  PmfBaseSinkClass parent_class;

  /* signals: |buffer| was rendered / prerolled, arriving through |pad| (transfer none) */
  void (*handoff)(PmfElement *sink, PmfBuffer *buffer, PmfPad *pad);
  void (*preroll_handoff)(PmfElement *sink, PmfBuffer *buffer, PmfPad *pad);
};

GType pmf_fake_sink_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_fake_sink_debug);

G_END_DECLS
