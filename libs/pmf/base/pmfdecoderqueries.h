/* The queries every decoder answers on its source pad: conversions between time, bytes and the
 * output's own unit (samples of audio, pictures of video), and latency, which is upstream's
 * with what the decoder itself holds back added.
 *
 * Threads: queries come from any thread; the units a decoder counts in are written by its
 * streaming thread and read by queries, both under the element's object lock. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* What the output is counted in: |rate_n| / |rate_d| units a second and |unit_size| bytes a
 * unit (a sample frame of every channel, or a whole picture). A zero rate or size is not
 * known yet: conversions to or from time, or to or from bytes, then fail. */
typedef struct {
  gint rate_n;
  gint rate_d;
  gint64 unit_size;
} PmfDecoderUnits;

/* Sets |units| under |owner|'s object lock. Any thread, takes the object lock. */
void pmf_decoder_units_set(PmfDecoderUnits *units, PmfElement *owner, gint rate_n, gint rate_d,
                           gint64 unit_size);

/* Converts |value| from |from| to |to| (each of TIME, BYTES and DEFAULT) into |result|,
 * rounding down to whole units on the way; -1 stays -1. FALSE when the units do not say, the
 * value is negative, the bytes overflow or a format is another. Pure. */
gboolean pmf_decoder_units_convert(const PmfDecoderUnits *units, PmfFormat from, gint64 value,
                                   PmfFormat to, gint64 *result);

/* Answers |query| on a decoder's source pad |pad|: CONVERT from |units| (read under the object
 * lock of the pad's parent), LATENCY from upstream's answer through |sinkpad| with |latency|
 * added to both bounds, anything else by the default handler. Any thread, takes the object
 * lock. */
gboolean pmf_decoder_src_query(PmfPad *pad, PmfQuery *query, PmfPad *sinkpad,
                               const PmfDecoderUnits *units, PmfClockTime latency);

/* The query types that pmf_decoder_src_query answers, for a pad's query-type function. */
const PmfQueryType *pmf_decoder_src_query_types(PmfPad *pad);

G_END_DECLS
