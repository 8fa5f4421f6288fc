/* "legacyresample": changes the sample rate of raw audio, keeping its sample format and channel
 * count.
 *
 * The signal work is the resampling library's (resample.h); the element negotiates the two
 * rates, keeps output timestamps and offsets continuous from an anchor taken on the input's
 * timestamps, drains the library's tail at end of stream, at new segments, at timestamp gaps
 * and at caps changes, marks discontinuities and answers the latency query with half the
 * filter length. Buffers pass through untouched whenever both pads carry equal caps.
 *
 * Threads: transform, events and the size transform run in the streaming thread; the
 * "filter-length" setter may run in any thread. Both take the object lock around their use of
 * the state, so a new filter length applies from the next computation. */
#pragma once

#include <pmf/base/pmfbasetransform.h>
#include <pmf/cxx/lock.h>

#include <pmf/legacyresample/resample.h>

G_BEGIN_DECLS

#define PMF_TYPE_LEGACYRESAMPLE (pmf_legacyresample_get_type())
#define PMF_LEGACYRESAMPLE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_LEGACYRESAMPLE, PmfLegacyresample))
#define PMF_IS_LEGACYRESAMPLE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_LEGACYRESAMPLE))

typedef struct _PmfLegacyresample PmfLegacyresample;
typedef struct _PmfLegacyresampleClass PmfLegacyresampleClass;

struct _PmfLegacyresample {
  PmfBaseTransform element;

  /*< private >*/
  /* The caps last accepted by set_caps (streaming thread); released at stop. */
  PmfCaps *srccaps;
  PmfCaps *sinkcaps;

  /* Streaming thread. */
  gboolean need_discont; /* the next output buffer carries DISCONT */
  guint64 offset;        /* stream-time sample offset of the next output buffer, or none */
  guint64 ts_offset;     /* output frames since the timestamp anchor, or none */
  PmfClockTime next_ts;  /* timestamp of the next output buffer, or none */
  PmfClockTime prev_ts;  /* timestamp and duration of the previous input buffer */
  PmfClockTime prev_duration;
  gint channels; /* of the negotiated caps */
  gint i_rate;
  gint o_rate;

  gint filter_length PMF_GUARDED_BY(pmf::object_lock(this));      /* "filter-length" */
  ResampleState *resample PMF_GUARDED_BY(pmf::object_lock(this)); /* from start to stop */
};

struct _PmfLegacyresampleClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_legacyresample_get_type(void);

/* What tells one element type of the resampler from another. */
typedef struct {
  const gchar *longname;
  const gchar *description;
} PmfResampleElementDetails;

/* Registers a resampler element type named |type_name| with |details| (static data), with
 * the instance and class layout above: one module's own name for the same element. Call
 * once per process and name. */
GType pmf_resample_element_register(const gchar *type_name,
                                    const PmfResampleElementDetails *details);

/* Fills |state| from the first structures of |incaps| (format, channels, input rate) and
 * |outcaps| (output rate); each out pointer may be NULL. FALSE, with the state unchanged, when
 * the caps name no format the library knows, lack a rate or the channel count, carry a channel
 * count of 0 or one whose frames would not fit in the library's byte counts, or rates that are
 * not positive or lie more than 256 times apart. */
gboolean resample_set_state_from_caps(ResampleState *state, PmfCaps *incaps, PmfCaps *outcaps,
                                      gint *channels, gint *inrate, gint *outrate);

/* The element's debug category, created by the init of each module that registers the element. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_legacyresample_debug);

G_END_DECLS
