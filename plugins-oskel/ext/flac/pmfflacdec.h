/* "flacdec": decodes FLAC with libFLAC into interleaved signed integers at the stream's depth
 * (8 in 8 bits, 12 and 16 in 16, 20 and 24 in 32). Each frame is stamped from its first
 * sample's number and carries its sample numbers as offsets; the first buffer after a flush, a
 * seek or a loss of sync is marked DISCONT. The Vorbis comment block's tags are posted and sent
 * downstream. Lost sync, bad headers and checksum mismatches are decode warnings, an error after
 * a run of them; a stream without a usable STREAMINFO block (one with a sample rate), and one
 * that ends before the samples its STREAMINFO counts, are errors.
 *
 * Two ways in:
 * - Pull mode, when upstream serves ranges (a native FLAC file behind filesrc): the sink pad's
 *   task drives libFLAC, whose read, seek, tell, length and end callbacks pull from upstream.
 *   Seeks in time or in samples, flushing or not, as segment seeks or not, land on the sample
 *   (libFLAC's absolute seek): the new segment goes out first, then the target sample's buffer.
 *   Duration queries answer in time and in samples from STREAMINFO.
 * - Push mode: the bytes of a native stream, or flacparse's header and frame buffers, are queued
 *   and decoded once the whole metadata, then more than the largest frame's worth (STREAMINFO's,
 *   at least 64 KiB) is there, the rest at end of stream. Seeks go upstream; where upstream
 *   cannot seek, they are refused and nothing changes.
 *
 * On the demuxer base, which owns activation, the task, the pull-mode seek, the segment and the
 * end of the stream; flacdec turns seeks into the samples they land on and decodes.
 *
 * Threads: in pull mode the sink pad's task decodes, and a seek (application thread) repositions
 * libFLAC holding the sink pad's stream lock with the task paused; in push mode upstream's
 * streaming thread decodes. Queries come from any thread and read what they need under the
 * object lock. */
#pragma once

#include <pmf/base/pmfbasedemux.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_FLAC_DEC (pmf_flac_dec_get_type())
#define PMF_FLAC_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FLAC_DEC, PmfFlacDec))
#define PMF_IS_FLAC_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FLAC_DEC))

typedef struct _PmfFlacDec PmfFlacDec;
typedef struct _PmfFlacDecClass PmfFlacDecClass;
typedef struct _PmfFlacDecPrivate PmfFlacDecPrivate;

struct _PmfFlacDec {
  PmfBaseDemux parent;

  /*< private >*/
  PmfPad *srcpad;
  PmfFlacDecPrivate *priv;
};

struct _PmfFlacDecClass {
  PmfBaseDemuxClass parent_class;
};

GType pmf_flac_dec_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_flacdec_debug);

G_END_DECLS
