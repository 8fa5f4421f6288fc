/* PmfBaseRTPAudioPayload: the base class of audio payloaders whose payload is the audio
 * itself, either in frames of a fixed size and duration (frame-based codecs) or in samples of
 * a fixed size (sample-based codecs such as G.711). It gathers the input in an adapter and
 * pushes packets holding whole frames or samples only, as many as the MTU and "max-ptime"
 * allow and at least as many as "min-ptime" asks, each stamped with the time of its first
 * byte; at end of stream the rest goes out. A subclass chooses the framing at instance set-up
 * (set_frame_based or set_sample_based), sets the clock rate, and in set_caps the frame or
 * sample options and the output caps.
 *
 * Threads: the streaming thread. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/rtp/pmfbasertppayload.h>

G_BEGIN_DECLS

#define PMF_TYPE_BASE_RTP_AUDIO_PAYLOAD (pmf_base_rtp_audio_payload_get_type())
#define PMF_BASE_RTP_AUDIO_PAYLOAD(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BASE_RTP_AUDIO_PAYLOAD, PmfBaseRTPAudioPayload))
#define PMF_IS_BASE_RTP_AUDIO_PAYLOAD(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BASE_RTP_AUDIO_PAYLOAD))

typedef struct _PmfBaseRTPAudioPayload PmfBaseRTPAudioPayload;
typedef struct _PmfBaseRTPAudioPayloadClass PmfBaseRTPAudioPayloadClass;

/* Fields: streaming thread, and the subclass's set-up. */
struct _PmfBaseRTPAudioPayload {
  PmfBaseRTPPayload payload;

  /*< protected >*/
  PmfClockTime base_ts; /* time of the first byte in the adapter; none before any input */
  gint frame_size;      /* frame-based: bytes per frame */
  gint frame_duration;  /* frame-based: milliseconds per frame */
  gint sample_size;     /* sample-based: bytes per sample */

  /*< private >*/
  PmfAdapter *adapter;
  gboolean frame_based; /* FALSE: sample-based */
  gpointer _pmf_reserved[4];
};

struct _PmfBaseRTPAudioPayloadClass {
  PmfBaseRTPPayloadClass parent_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_base_rtp_audio_payload_get_type(void);

/* The payload is made of frames of |frame_size| bytes, |frame_duration| milliseconds each. */
void pmf_base_rtp_audio_payload_set_frame_based(PmfBaseRTPAudioPayload *payload);
void pmf_base_rtp_audio_payload_set_frame_options(PmfBaseRTPAudioPayload *payload,
                                                  gint frame_duration, gint frame_size);
/* The payload is made of samples of |sample_size| bytes at the clock rate. */
void pmf_base_rtp_audio_payload_set_sample_based(PmfBaseRTPAudioPayload *payload);
void pmf_base_rtp_audio_payload_set_sample_options(PmfBaseRTPAudioPayload *payload,
                                                   gint sample_size);
/* The adapter holding the input not yet sent (transfer none). */
PmfAdapter *pmf_base_rtp_audio_payload_get_adapter(PmfBaseRTPAudioPayload *payload);
/* Sends everything the adapter holds, in packets within the limits; end of stream does this. */
PmfFlowReturn pmf_base_rtp_audio_payload_flush(PmfBaseRTPAudioPayload *payload);

G_END_DECLS
