/* PmfPipeline: the top-level bin that an application runs.
 *
 * A pipeline has a bus of its own, where the application receives what the elements post,
 * and it chooses the clock for all its elements and the base time they synchronise on:
 *   - the clock: the one set with pmf_pipeline_use_clock, else the one provided by the
 *     element closest to the sources, else the system clock; chosen again on every way to
 *     PLAYING, with a "new-clock" message when it changed;
 *   - the base time, on every way to PLAYING: the clock's time now minus the running time
 *     reached when the pipeline last paused (its start time, 0 after READY or a flushing
 *     seek), plus "delay". So the running time goes on across PAUSED and PLAYING.
 * With "auto-flush-bus", the messages left on the bus are dropped when the pipeline goes to
 * NULL (and while it stays there).
 *
 * Locks: the object lock guards the fixed clock, the delay and the bus flushing setting.
 *
 * Threads: every function may be called from any thread. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfbin.h>
#include <pmf/pmfbus.h>
#include <pmf/pmfclocktime.h>

G_BEGIN_DECLS

typedef struct _PmfPipeline PmfPipeline;
typedef struct _PmfPipelineClass PmfPipelineClass;

#define PMF_TYPE_PIPELINE (pmf_pipeline_get_type())
#define PMF_IS_PIPELINE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PIPELINE))
#define PMF_IS_PIPELINE_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_PIPELINE))
#define PMF_PIPELINE_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_PIPELINE, PmfPipelineClass))
#define PMF_PIPELINE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PIPELINE, PmfPipeline))
#define PMF_PIPELINE_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_PIPELINE, PmfPipelineClass))
#define PMF_PIPELINE_CAST(obj) ((PmfPipeline *)(obj))

/* Pipeline flags, after the bin's own. */
typedef enum {
  /* the pipeline uses the clock set with pmf_pipeline_use_clock */
  PMF_PIPELINE_FLAG_FIXED_CLOCK = (PMF_BIN_FLAG_LAST << 0),
  /* first flag bit free for subclasses */
  PMF_PIPELINE_FLAG_LAST = (PMF_BIN_FLAG_LAST << 4)
} PmfPipelineFlags;

struct _PmfPipeline {
  PmfBin bin;

  /*< public >*/
  /* Under the object lock: */
  PmfClock *fixed_clock; /* the clock of pmf_pipeline_use_clock (a reference), or NULL */
  PmfClockTime delay;    /* "delay" */

  /*< private >*/
  gboolean auto_flush_bus; /* "auto-flush-bus", under the object lock */
  gpointer _pmf_reserved[4];
};

struct _PmfPipelineClass {
  PmfBinClass parent_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_pipeline_get_type(void);

/* A new pipeline named |name| (NULL: a unique default name). Transfer floating. */
PmfElement *pmf_pipeline_new(const gchar *name);

/* The pipeline's bus (transfer full). */
PmfBus *pmf_pipeline_get_bus(PmfPipeline *pipeline);

/* Sets the running time the pipeline starts from on its next way to PLAYING (its start
 * time). PMF_CLOCK_TIME_NONE leaves the base time to the application: the pipeline then
 * neither sets nor keeps one. */
void pmf_pipeline_set_new_stream_time(PmfPipeline *pipeline, PmfClockTime time);
/* The running time reached when the pipeline last paused, or PMF_CLOCK_TIME_NONE. */
PmfClockTime pmf_pipeline_get_last_stream_time(PmfPipeline *pipeline);

/* Makes the pipeline use |clock| (transfer none; NULL: no clock, the elements then run as
 * fast as they can) instead of choosing one, from the next way to PLAYING on. */
void pmf_pipeline_use_clock(PmfPipeline *pipeline, PmfClock *clock);
/* Lets the pipeline choose its clock again. */
void pmf_pipeline_auto_clock(PmfPipeline *pipeline);
/* Gives |clock| to the pipeline and its elements now; FALSE when one refused it. */
gboolean pmf_pipeline_set_clock(PmfPipeline *pipeline, PmfClock *clock);
/* The clock the pipeline uses, or would choose now (transfer full); NULL after
 * pmf_pipeline_use_clock (pipeline, NULL). */
PmfClock *pmf_pipeline_get_clock(PmfPipeline *pipeline);

/* "auto-flush-bus": whether the bus drops its messages when the pipeline goes to NULL
 * (TRUE by default). */
void pmf_pipeline_set_auto_flush_bus(PmfPipeline *pipeline, gboolean auto_flush);
gboolean pmf_pipeline_get_auto_flush_bus(PmfPipeline *pipeline);

/* "delay": added to the base time on the way to PLAYING, so that the elements have that
 * much time to get ready (0 by default). */
void pmf_pipeline_set_delay(PmfPipeline *pipeline, PmfClockTime delay);
PmfClockTime pmf_pipeline_get_delay(PmfPipeline *pipeline);

G_END_DECLS
