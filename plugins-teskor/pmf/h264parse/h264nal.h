/* The H.264 vocabulary: the two framings of an elementary stream (start codes and
 * length-prefixed samples with avcC codec data), NAL unit headers, the payload bit reader that
 * drops emulation-prevention bytes, Exp-Golomb codes, and the decoding of the parameter sets,
 * SEI messages and slice-header fields that framing and timing need.
 *
 * PmfH264NalState holds what the decoders learn: 32 SPS and 256 PPS slots, the raw copies of
 * the last SPS and PPS unit of each id (each stored as 00 00 00 01 followed by the unit), the
 * fields of the last slice header and SEI messages, and the two timestamps the buffering-period
 * SEI works with. legacyh264parse keeps one in its record; other modules (the transport-stream
 * key-frame checks, muxer preparation) keep their own.
 *
 * Decoding never reads outside the bytes it is given: a reader that runs out yields the bits
 * it still has and then zeros. An Exp-Golomb code with 32 or more leading zeros marks the
 * reader as broken and fails the decode that read it.
 *
 * Threads: a state and a reader are plain values used from one thread at a time. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* The category "legacy h264parse", created by the h264parse module's init (logs nothing in
 * programs that do not create it). */
PMF_DEBUG_CATEGORY_EXTERN(pmf_legacyh264parse_debug);

typedef enum {
  NAL_UNKNOWN = 0,
  NAL_SLICE = 1,
  NAL_SLICE_DPA = 2,
  NAL_SLICE_DPB = 3,
  NAL_SLICE_DPC = 4,
  NAL_SLICE_IDR = 5,
  NAL_SEI = 6,
  NAL_SPS = 7,
  NAL_PPS = 8,
  NAL_AU_DELIMITER = 9,
  NAL_SEQ_END = 10,
  NAL_STREAM_END = 11,
  NAL_FILTER_DATA = 12
} PmfNalUnitType;

typedef enum { SEI_BUF_PERIOD = 0, SEI_PIC_TIMING = 1 } PmfSeiPayloadType;

typedef enum {
  SEI_PIC_STRUCT_FRAME = 0,
  SEI_PIC_STRUCT_TOP_FIELD = 1,
  SEI_PIC_STRUCT_BOTTOM_FIELD = 2,
  SEI_PIC_STRUCT_TOP_BOTTOM = 3,
  SEI_PIC_STRUCT_BOTTOM_TOP = 4,
  SEI_PIC_STRUCT_TOP_BOTTOM_TOP = 5,
  SEI_PIC_STRUCT_BOTTOM_TOP_BOTTOM = 6,
  SEI_PIC_STRUCT_FRAME_DOUBLING = 7,
  SEI_PIC_STRUCT_FRAME_TRIPLING = 8
} PmfSeiPicStruct;

/* sei_pic_struct before any picture-timing message gave one. */
#define PMF_H264_SEI_PIC_STRUCT_NONE 255

/* Slot counts of the parameter sets. */
#define PMF_H264_MAX_SPS_COUNT 32
#define PMF_H264_MAX_PPS_COUNT 256

/* The fields of a NAL unit header byte. */
#define PMF_H264_NAL_TYPE(header) ((guint)(header)&0x1f)
#define PMF_H264_NAL_REF_IDC(header) (((guint)(header) >> 5) & 0x3)
/* Coded slices are NAL unit types 1 to 5. */
#define PMF_H264_NAL_IS_SLICE(type) ((type) >= NAL_SLICE && (type) <= NAL_SLICE_IDR)

/* Slice classes by slice_type (0 to 9): P 0, 3, 5, 8 (SP counted as P); B 1, 6; I 2, 4, 7, 9
 * (SI counted as I). Any other value belongs to none. */
gboolean pmf_h264_slice_type_is_p(guint slice_type);
gboolean pmf_h264_slice_type_is_b(guint slice_type);
gboolean pmf_h264_slice_type_is_i(guint slice_type);

/* The NAL payload bit reader, a value on its user's stack. */
typedef struct {
  const guint8 *data; /* next byte to take */
  const guint8 *end;  /* one past the last byte */
  gint head;          /* valid bits in the cache */
  guint64 cache;      /* bits shift in at the low end */
  gboolean broken;    /* an Exp-Golomb code had 32 or more leading zeros */
} PmfNalBs;

/* Starts reading |size| bytes at |data|. */
void pmf_nal_bs_init(PmfNalBs *bs, const guint8 *data, guint size);
/* The next |n| bits (0 to 32); fewer, then zeros, when the bytes run out. */
guint32 pmf_nal_bs_read(PmfNalBs *bs, guint n);
/* True when all bytes are taken and no bit is left. */
gboolean pmf_nal_bs_eos(PmfNalBs *bs);
/* Exp-Golomb ue(v) and se(v). A code of 32 or more leading zeros gives 0 and sets broken. */
gint32 pmf_nal_bs_read_ue(PmfNalBs *bs);
gint32 pmf_nal_bs_read_se(PmfNalBs *bs);

/* One sequence parameter set (all zero when created). */
typedef struct {
  guint8 profile_idc;
  guint8 level_idc;
  guint8 sps_id;
  guint8 pic_order_cnt_type;
  guint8 log2_max_frame_num_minus4;
  gboolean frame_mbs_only_flag;
  guint8 log2_max_pic_order_cnt_lsb_minus4;
  gboolean frame_cropping_flag;
  gboolean vui_parameters_present_flag;
  gboolean timing_info_present_flag;
  guint32 num_units_in_tick;
  guint32 time_scale;
  gboolean fixed_frame_rate_flag;
  gboolean nal_hrd_parameters_present_flag;
  gboolean vcl_hrd_parameters_present_flag;
  guint8 cpb_cnt_minus1;
  gint initial_cpb_removal_delay_length_minus1;
  gint cpb_removal_delay_length_minus1;
  gint dpb_output_delay_length_minus1;
  gint time_offset_length_minus1; /* the HRD's time_offset_length as read */
  gboolean pic_struct_present_flag;
  gint width; /* pixels after cropping */
  gint height;
  guint16 sar_width; /* the VUI's sample aspect ratio, 0/0 when it gives none */
  guint16 sar_height;
} PmfH264Sps;

/* One picture parameter set (zero when created). */
typedef struct {
  guint8 pps_id;
  guint8 sps_id; /* the SPS it refers to */
} PmfH264Pps;

/* What the decoders learn from a stream. Zero-fill it (or pmf_h264_nal_state_init) before
 * use and release it with pmf_h264_nal_state_reset. */
typedef struct {
  /* The object log lines name (borrowed, may be NULL). */
  gpointer log_object;

  PmfH264Sps *sps_buffers[PMF_H264_MAX_SPS_COUNT]; /* owned, created on first use */
  PmfH264Sps *sps;                                 /* the one last looked up, or NULL */
  PmfH264Pps *pps_buffers[PMF_H264_MAX_PPS_COUNT];
  PmfH264Pps *pps;

  /* The last unit of each SPS and PPS id, as 00 00 00 01 and the unit (owned). */
  PmfBuffer *sps_nals[PMF_H264_MAX_SPS_COUNT];
  PmfBuffer *pps_nals[PMF_H264_MAX_PPS_COUNT];

  /* Of the last slice header. */
  guint8 first_mb_in_slice; /* for logging only */
  guint8 slice_type;
  gboolean field_pic_flag;

  /* Of the last SEI messages. */
  guint32 sei_cpb_removal_delay;
  guint8 sei_pic_struct; /* PMF_H264_SEI_PIC_STRUCT_NONE until received */

  /* Decoding timestamp of the last picture and the removal-time base of the last buffering
   * period (both PMF_CLOCK_TIME_NONE when unknown); kept by the user's timing. */
  PmfClockTime dts;
  PmfClockTime ts_trn_nb;
  /* A buffering-period SEI was read: the picture it comes with, once timed, is the new base
   * ts_trn_nb (its own cpb_removal_delay still counts from the previous one). */
  gboolean buffering_period_pending;
} PmfH264NalState;

/* Empties every slot and sets the fields to their starting values: slice and SEI fields 255
 * or 0, timestamps none. pmf_h264_nal_state_reset also releases what the slots held; a zeroed
 * state needs no init. |log_object| is kept. */
void pmf_h264_nal_state_init(PmfH264NalState *h);
void pmf_h264_nal_state_reset(PmfH264NalState *h);

/* The slot record of an id, created zero-filled with its own id on first use, and made
 * current. The SPS look-up refuses ids above 31 and returns NULL (the current SPS is then
 * unchanged). */
PmfH264Sps *pmf_h264_parse_get_sps(PmfH264NalState *h, guint sps_id);
PmfH264Pps *pmf_h264_parse_get_pps(PmfH264NalState *h, guint8 pps_id);

/* Decoders; the reader starts just behind the NAL header byte. TRUE on success; what was
 * stored before a failure stays. */
gboolean pmf_nal_decode_sps(PmfH264NalState *h, PmfNalBs *bs);
gboolean pmf_nal_decode_pps(PmfH264NalState *h, PmfNalBs *bs);
/* The first SEI message of an SEI unit (buffering period, picture timing). */
gboolean pmf_nal_decode_sei(PmfH264NalState *h, PmfNalBs *bs);
/* first_mb_in_slice, slice_type, the PPS and its SPS, frame_num and field_pic_flag. */
gboolean pmf_nal_decode_slice_header(PmfH264NalState *h, PmfNalBs *bs);

/* A new buffer (transfer full) of |len| + 4 bytes: 00 00 00 01 and a copy of |data|. */
PmfBuffer *pmf_h264_parse_make_nal(const guint8 *data, guint len);

/* Stores a copy of the SPS or PPS unit |nal| (|size| bytes from its header byte on) in
 * sps_nals or pps_nals under the id it carries, replacing the earlier one. Returns the id, or
 * -1 when the unit is no parameter set, its id is out of range or nothing follows the id. */
gint pmf_h264_parse_store_nal(PmfH264NalState *h, const guint8 *nal, guint size);

/* Reads avcC codec data: decodes and stores every SPS and PPS it holds. On success
 * *nal_length_size is 1 to 4 and, when |copies| is given, a copy of every SPS and PPS unit
 * (as made by pmf_h264_parse_make_nal) is appended to it in order (a GList of PmfBuffer,
 * transfer full). FALSE for codec data that is too short or of another version. */
gboolean pmf_h264_parse_read_codec_data(PmfH264NalState *h, const guint8 *data, guint size,
                                        guint *nal_length_size, GList **copies);

/* avcC codec data (transfer full) from the stored units, with prefixes of |nal_length_size|
 * bytes; NULL while no PPS or no SPS long enough for the profile fields is stored. At most 31
 * SPS and 255 PPS fit its counts; units longer than a 16-bit length are left out. */
PmfBuffer *pmf_h264_parse_make_codec_data(PmfH264NalState *h, guint nal_length_size);

/* The offset of the first 00 00 01 at or after |from| in |size| bytes, or -1. */
gssize pmf_h264_find_start_code(const guint8 *data, gsize size, gsize from);

G_END_DECLS
