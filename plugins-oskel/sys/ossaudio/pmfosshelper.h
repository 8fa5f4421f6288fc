/* Caps probing of classic OSS audio devices: which raw integer formats and sample rates an
 * open device accepts. Drivers that answer a rate with the nearest one they support are
 * explored by bisection of the rate range, collecting every rate they answer with; a driver
 * that takes every rate asked for is described by one continuous range.
 *
 * Runs in the thread that opens the device; the device is left configured by the last
 * request made. */
#pragma once

#include <pmf/pmf.h>

#include <deque>

G_BEGIN_DECLS

/* One format's probe. */
typedef struct _PmfOssProbe {
  gint fd;         /* the open device */
  gint format;     /* OSS format code */
  gint n_channels; /* always 2 */
  GArray *rates;   /* of gint: distinct, in the order found */
  gint min;        /* lowest rate found, -1 for none */
  gint max;        /* highest rate found, -1 for none */
} PmfOssProbe;

/* A range of rates still to explore, inclusive. */
typedef struct _PmfOssRange {
  gint min;
  gint max;
} PmfOssRange;

/* New caps (transfer full), one "audio/x-raw-int" structure per format the device takes;
 * empty when it takes none. */
PmfCaps *pmf_oss_helper_probe_caps(gint fd);

/* The rate the device settles on when asked for |rate| (an answer off by one counts as
 * |rate|), added to the probe's rates when new; -1 when the format, the channels or the
 * rate are refused. */
gint pmf_oss_helper_rate_check_rate(PmfOssProbe *probe, gint rate);

/* -1, 0 or 1 as the rate *|a| is below, equal to or above *|b| (for g_array_sort). */
gint pmf_oss_helper_rate_int_compare(gconstpointer a, gconstpointer b);

PMF_DEBUG_CATEGORY_EXTERN(pmf_oss_debug);

G_END_DECLS

/* Queues [min, max] when it holds a rate (max >= min). */
void pmf_oss_helper_rate_add_range(std::deque<PmfOssRange> *queue, gint min, gint max);
