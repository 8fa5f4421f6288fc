/* PES filter: cuts an MPEG byte stream into PES packets, reads their MPEG-1 or MPEG-2 headers
 * (PTS and DTS) and hands the payload to a callback chunk by chunk. The program-stream and
 * transport-stream demuxers embed it; a variant record (PmfPESFilterVariant) selects the
 * behaviour the DVD demuxer wants, so one code serves both. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfPESFilter PmfPESFilter;

typedef enum { STATE_HEADER_PARSE = 0, STATE_DATA_PUSH = 1, STATE_DATA_SKIP = 2 } PmfPESFilterState;

/* Wait for more input. */
#define PMF_FLOW_NEED_MORE_DATA PMF_FLOW_CUSTOM_SUCCESS
/* The data at the adapter start is not a usable packet start. */
#define PMF_FLOW_LOST_SYNC PMF_FLOW_CUSTOM_SUCCESS_1

/* Receives ownership of |buffer|. */
typedef PmfFlowReturn (*PmfPESFilterData)(PmfPESFilter *filter, gboolean first, PmfBuffer *buffer,
                                          gpointer user_data);
typedef void (*PmfPESFilterResync)(PmfPESFilter *filter, gpointer user_data);

/* Where a filter's behaviour differs between its users. */
typedef struct {
  /* A zero length makes stream 0xFD unbounded too (video streams always are). */
  gboolean unbounded_fd;
  /* Streams without a PES header (stream map, private 2, ECM, EMM, DSM-CC, H.222.1 type E,
   * directory) are skipped like padding instead of delivered. */
  gboolean skip_headerless;
  /* An MPEG-2 packet with a non-zero scrambling control is skipped whole. */
  gboolean skip_scrambled;
  /* The PES extension fields are read (and logged); otherwise only noted. */
  gboolean parse_extension;
  /* A bounded packet with nothing after its 6-byte prefix: TRUE reports lost sync and
   * leaves it in place, FALSE treats it as an empty packet and flushes it. */
  gboolean empty_packet_lost_sync;
  /* Where the filter logs. */
  PmfDebugCategory **category;
} PmfPESFilterVariant;

/* The transport- and program-stream demuxers' filter. */
extern const PmfPESFilterVariant pmf_pes_filter_variant_default;

struct _PmfPESFilter {
  PmfAdapter *adapter;
  guint64 *adapter_offset;
  PmfPESFilterState state;
  gboolean gather_pes;
  gboolean allow_unbounded;
  gboolean first;
  PmfPESFilterData data_cb;
  PmfPESFilterResync resync_cb;
  gpointer user_data;
  guint32 start_code;
  guint8 id;
  gboolean unbounded_packet;
  guint16 length;
  gint64 pts;
  gint64 dts;
  /*< private >*/
  const PmfPESFilterVariant *variant;
};

/* |adapter| (transfer none, may be NULL: the filter makes its own), |adapter_offset| (may be
 * NULL) is advanced by every byte the filter removes from the adapter. */
void pmf_pes_filter_init(PmfPESFilter *filter, PmfAdapter *adapter, guint64 *adapter_offset);
/* As pmf_pes_filter_init, with another behaviour (|variant| must outlive the filter). */
void pmf_pes_filter_init_variant(PmfPESFilter *filter, PmfAdapter *adapter, guint64 *adapter_offset,
                                 const PmfPESFilterVariant *variant);
void pmf_pes_filter_uninit(PmfPESFilter *filter);
void pmf_pes_filter_set_callbacks(PmfPESFilter *filter, PmfPESFilterData data_cb,
                                  PmfPESFilterResync resync_cb, gpointer user_data);
/* Takes |buffer| (transfer full). */
PmfFlowReturn pmf_pes_filter_push(PmfPESFilter *filter, PmfBuffer *buffer);
PmfFlowReturn pmf_pes_filter_process(PmfPESFilter *filter);
void pmf_pes_filter_flush(PmfPESFilter *filter);
PmfFlowReturn pmf_pes_filter_drain(PmfPESFilter *filter);

/* The filter's debug category "mpegpesfilter", created by the mpegdemux2 module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_mpegpesfilter_debug);

G_END_DECLS

#ifdef __cplusplus
namespace pmf::mpegdemux {

/* The 33-bit time stamp (PTS, DTS) of the 5 bytes at |b|, in 90 kHz units; FALSE when one of
 * its three marker bits is clear. */
inline bool read_pes_timestamp(const guint8 *b, gint64 *out) {
  if (!(b[0] & 1) || !(b[2] & 1) || !(b[4] & 1))
    return false;
  *out = (static_cast<gint64>(b[0] & 0x0E) << 29) | (static_cast<gint64>(b[1]) << 22) |
         (static_cast<gint64>(b[2] & 0xFE) << 14) | (static_cast<gint64>(b[3]) << 7) | (b[4] >> 1);
  return true;
}

}  // namespace pmf::mpegdemux
#endif
