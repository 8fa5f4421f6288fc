/* "celtenc": 16-bit audio into a CELT stream. The header and comment packets go out first and
 * into the source caps' "streamheader"; then the input is cut into frames of "framesize"
 * samples, each coded and stamped with a time, a duration and a granule position. Input that
 * overlaps what was already taken is clipped; a gap of more than a frame flushes the queued
 * samples and restarts the time base.
 *
 * Caps, chain and sink events run in the upstream streaming thread; properties and tags come
 * from the application thread (properties take effect at the next caps, tags at the first
 * buffer). */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/celt/celt_codec.h"

G_BEGIN_DECLS

#define PMF_TYPE_CELT_ENC (pmf_celt_enc_get_type())
#define PMF_CELT_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CELT_ENC, PmfCeltEnc))
#define PMF_IS_CELT_ENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CELT_ENC))
#define PMF_TYPE_CELT_ENC_PREDICTION (pmf_celt_enc_prediction_get_type())

typedef struct _PmfCeltEnc PmfCeltEnc;
typedef struct _PmfCeltEncClass PmfCeltEncClass;

typedef enum {
  PMF_CELT_ENC_PREDICTION_INDEPENDENT = 0,
  PMF_CELT_ENC_PREDICTION_SHORT_TERM = 1,
  PMF_CELT_ENC_PREDICTION_LONG_TERM = 2,
} PmfCeltEncPrediction;

struct _PmfCeltEnc {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad, *srcpad;
  CELTHeader header;
  CELTMode *mode;     /* owned */
  CELTEncoder *state; /* owned */
  PmfAdapter *adapter;
  gint bitrate, frame_size, requested_frame_size, cbr, complexity, max_bitrate, prediction,
      start_band;
  gint channels, rate; /* -1 until caps */
  gboolean setup, header_sent;
  guint64 samples_in, bytes_out;
  guint64 frameno, frameno_out;
  PmfClockTime start_ts, next_ts;
  guint64 granulepos_offset;
};

struct _PmfCeltEncClass {
  PmfElementClass parent_class;
};

GType pmf_celt_enc_get_type(void);
GType pmf_celt_enc_prediction_get_type(void);

G_END_DECLS
