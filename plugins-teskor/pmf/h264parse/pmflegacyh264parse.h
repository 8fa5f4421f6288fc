/* "legacyh264parse": takes an H.264 elementary stream, as a byte stream with start codes or
 * as length-prefixed samples described by avcC codec data, and pushes NAL units or whole
 * access units in the chosen output framing, with decoding timestamps worked out from the
 * stream's own timing where the input has none, key and delta units marked, and source caps
 * with size, frame rate, stream format, alignment and codec data. Stored parameter sets can be
 * re-sent in band before IDR pictures. A negative segment rate reorders the chunks upstream
 * sends backwards into groups of pictures, each in decoding order.
 *
 * Everything runs in the sink pad's streaming thread and in state changes; the element takes
 * no locks of its own. Property writes are plain stores read at the next unit. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/h264parse/h264nal.h"

G_BEGIN_DECLS

#define PMF_TYPE_LEGACY_H264_PARSE (pmf_legacy_h264_parse_get_type())
#define PMF_LEGACY_H264_PARSE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_LEGACY_H264_PARSE, PmfH264Parse))
#define PMF_IS_LEGACY_H264_PARSE(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_LEGACY_H264_PARSE))

typedef enum {
  PMF_H264_PARSE_FORMAT_SAMPLE = 0, /* length prefixes, stream-format "avc" */
  PMF_H264_PARSE_FORMAT_BYTE = 1,   /* start codes, stream-format "byte-stream" */
  PMF_H264_PARSE_FORMAT_INPUT = 2   /* as the input */
} PmfH264ParseFormat;

#define PMF_TYPE_H264_PARSE_FORMAT (pmf_h264_parse_format_get_type())
GType pmf_h264_parse_format_get_type(void);

/* One unit queued for reverse playback. */
typedef struct _PmfNalList PmfNalList;
struct _PmfNalList {
  PmfNalList *next;
  gint nal_type; /* of the last NAL unit examined in it */
  gint nal_ref_idc;
  gint first_mb_in_slice; /* of the last slice examined */
  gint slice_type;
  gboolean slice;    /* holds a coded slice */
  gboolean i_frame;  /* holds an I or SI slice */
  PmfBuffer *buffer; /* owned */
};

typedef struct _PmfH264Parse PmfH264Parse;
typedef struct _PmfH264ParseClass PmfH264ParseClass;

/* Every field belongs to the sink pad's streaming thread (and to state changes while it is
 * stopped); the properties are single stores read at the next unit. */
struct _PmfH264Parse {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;

  gboolean split_packetized;
  gboolean merge; /* "access-unit" */
  guint nal_length_size;
  PmfH264ParseFormat format;
  guint interval; /* "config-interval", seconds */
  PmfClockTime last_report;

  PmfSegment segment;
  gboolean packetized;
  gboolean discont;

  gint width, height;
  gint fps_num, fps_den;

  /* Reverse playback: input buffers of the current chunk, newest first. */
  GList *gather;
  PmfBuffer *prev;
  PmfNalList *decode;
  gint decode_len;
  gboolean have_i_frame;

  PmfAdapter *adapter;
  /* The start codes of a byte stream in adapter (a pmf::h264parse::StartCodeIndex). */
  gpointer start_codes;

  /* Parameter sets, slice and SEI fields, dts and ts_trn_nb. */
  PmfH264NalState nal;

  PmfClockTime last_outbuf_dts;
  guint64 cur_duration;

  PmfAdapter *picture_adapter;
  gboolean picture_start;
  gint idr_offset;

  GList *codec_nals; /* PmfBuffer, from the input codec data */

  PmfCaps *src_caps;
  PmfEvent *pending_segment;
  GList *pending_events;

  /* Output buffers delayed while the picture size is unknown, in arrival order, and their
   * number. */
  GList *delayed;
  guint n_delayed;
};

struct _PmfH264ParseClass {
  PmfElementClass parent_class;
};

GType pmf_legacy_h264_parse_get_type(void);

G_END_DECLS
