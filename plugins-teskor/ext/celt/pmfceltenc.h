/* "celtenc": 16-bit audio into a CELT stream. The header and comment packets go out first and
 * into the source caps' "streamheader"; then the input is cut into frames of "framesize"
 * samples, each coded and stamped with a time, a duration and a granule position. Input that
 * overlaps what was already taken is clipped; a gap of more than a frame flushes the queued
 * samples and restarts the time base.
 *
 * Caps, chain and sink events run in the upstream streaming thread; properties and tags come
 * from the application thread (properties take effect at the next caps, tags at the first
 * buffer). The latency it adds is one frame. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfencoder.h>
#include <pmf/cxx/lock.h>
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
  PmfEncoder parent;

  /*< private >*/
  /* Properties, under the object lock: */
  gint bitrate PMF_GUARDED_BY(pmf::object_lock(this));
  gint requested_frame_size PMF_GUARDED_BY(pmf::object_lock(this)); /* -1: none */
  gint shown_frame_size PMF_GUARDED_BY(pmf::object_lock(this)); /* "framesize": set, or chosen */
  gint cbr PMF_GUARDED_BY(pmf::object_lock(this));
  gint complexity PMF_GUARDED_BY(pmf::object_lock(this));
  gint max_bitrate PMF_GUARDED_BY(pmf::object_lock(this));
  gint prediction PMF_GUARDED_BY(pmf::object_lock(this));
  gint start_band PMF_GUARDED_BY(pmf::object_lock(this));
  /* The streaming thread's (and the state changes' while no data flows). */
  CELTHeader header;
  CELTMode *mode;     /* owned */
  CELTEncoder *state; /* owned */
  PmfAdapter *adapter;
  gint frame_size;     /* samples a channel a frame, of the caps */
  gint coded_bytes;    /* room for a coded frame, from the bit rate at the caps */
  gint channels, rate; /* -1 until caps */
  gboolean setup, header_sent;
  guint64 samples_in, bytes_out;
  guint64 frameno, frameno_out;
  PmfClockTime start_ts, next_ts;
  guint64 granulepos_offset;
};

struct _PmfCeltEncClass {
  PmfEncoderClass parent_class;
};

GType pmf_celt_enc_get_type(void);
GType pmf_celt_enc_prediction_get_type(void);

G_END_DECLS
