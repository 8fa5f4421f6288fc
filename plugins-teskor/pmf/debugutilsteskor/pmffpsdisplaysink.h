/* PmfFPSDisplaySink ("fpsdisplaysink"): a bin that shows video through "video-sink" (an
 * "autovideosink" made when the bin goes to READY without one) and measures the rate at which
 * it renders. Frames reaching the video sink count as rendered, unless the sink reports them
 * late through quality-of-service events, when they count as dropped ("frames-rendered",
 * "frames-dropped", from READY to PAUSED on). While PLAYING, every "fps-update-interval"
 * milliseconds of the pipeline clock the rendered and dropped counts and the current and
 * average frame rates are written into "last-message" and, with "text-overlay", drawn over
 * the video by a "textoverlay" between the bin's sink pad and the video sink. "sync" is
 * handed to the video sink. The children are put in place when the bin goes to READY;
 * "video-sink" and "text-overlay" apply until then.
 *
 * Threads: the counters are atomic, counted in the streaming thread; the updates run in the
 * clock's thread; the object lock guards the properties, the children and the update's
 * clock id. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_FPS_DISPLAY_SINK (fps_display_sink_get_type())
#define PMF_FPS_DISPLAY_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FPS_DISPLAY_SINK, PmfFPSDisplaySink))
#define PMF_IS_FPS_DISPLAY_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FPS_DISPLAY_SINK))

typedef struct _PmfFPSDisplaySink PmfFPSDisplaySink;
typedef struct _PmfFPSDisplaySinkClass PmfFPSDisplaySinkClass;

struct _PmfFPSDisplaySink {
  PmfBin bin;

  /*< private >*/
  PmfPad *ghost_pad; /* "sink"; set at instance set-up, constant after */

  PmfElement *video_sink
      PMF_GUARDED_BY(pmf::object_lock(this)); /* "video-sink" (a reference), or NULL */
  PmfElement *text_overlay PMF_GUARDED_BY(pmf::object_lock(this)); /* the overlay child, or NULL */
  gboolean built PMF_GUARDED_BY(pmf::object_lock(this));           /* the children are in place */
  gboolean sync PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean use_text_overlay PMF_GUARDED_BY(pmf::object_lock(this));
  gint fps_update_interval PMF_GUARDED_BY(pmf::object_lock(this)); /* milliseconds */
  gchar *last_message PMF_GUARDED_BY(pmf::object_lock(this));
  PmfClockID update_id
      PMF_GUARDED_BY(pmf::object_lock(this)); /* the periodic update while PLAYING, or NULL */
  gulong probe_id PMF_GUARDED_BY(
      pmf::object_lock(this)); /* the counting probe on the video sink's sink pad, or 0 */

  /* Atomic: frames that reached the video sink, and those it reported late. */
  gint frames_arrived;
  gint frames_dropped;

  /* The updates' (clock thread); set before the first is scheduled: */
  PmfClockTime start_time; /* clock time of the first measurement */
  PmfClockTime last_time;  /* clock time of the previous update */
  gint last_rendered;      /* frames rendered at the previous update */
};

struct _PmfFPSDisplaySinkClass {
  PmfBinClass parent_class;
};

GType fps_display_sink_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(fps_display_sink_debug);

G_END_DECLS
