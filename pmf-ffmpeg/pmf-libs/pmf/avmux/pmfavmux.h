/* PmfAVMux: container muxers over libavformat. The abstract type takes request sink pads from
 * its subclass's templates ("video_%d", "audio_%d", "subtitle_%d"; a subclass with one always
 * sink pad makes it through the same request function), turns each pad's caps
 * into a stream's codec parameters ("codec_data" and "streamheader" become the codec's
 * private bytes) and writes the buffers as packets, earliest first, with their times rescaled
 * and decode times found for codecs that reorder pictures.
 *
 * Output goes to the "src" pad. When downstream seeks (a SEEKING query in bytes that it
 * answers so, or that it does not answer, as "filesink"), the index is written at the end of
 * the stream through byte segments that move the write position; otherwise (or with
 * "streamable") the muxer gets a layout that streams, and a format that cannot stream ends in
 * an error that says so. A subclass may have the file written to a temporary file first and
 * copied downstream at the end (an index moved to the front).
 *
 * Threads: the collect pads' streaming thread (the collected function, holding the collect
 * pads' stream lock) does all libavformat work; caps and tags arrive on the sink pads'
 * streaming threads and are kept under the object lock; pads are requested and released by
 * the application thread. */
#pragma once

#include <pmf/base/pmfcollectpads.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_AV_MUX (pmf_av_mux_get_type())
#define PMF_AV_MUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AV_MUX, PmfAVMux))
#define PMF_AV_MUX_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_AV_MUX, PmfAVMuxClass))
#define PMF_AV_MUX_GET_CLASS(obj) (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_AV_MUX, PmfAVMuxClass))
#define PMF_IS_AV_MUX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AV_MUX))

typedef struct _PmfAVMux PmfAVMux;
typedef struct _PmfAVMuxClass PmfAVMuxClass;
struct AVDictionary;
struct AVFormatContext;
struct AVPacket;

struct _PmfAVMux {
  PmfElement element;

  /*< private >*/
  PmfPad *srcpad;
  PmfCollectPads *collect;
  /* libavformat's muxer ("mp4", "matroska"): the class's, which a subclass's instance set-up
   * may change; read only once the instance is made */
  const gchar *format_name;
};

struct _PmfAVMuxClass {
  PmfElementClass parent_class;

  /* libavformat's muxer for the instances of the class */
  const gchar *format_name;

  /* Whether the muxer's pages still held are flushed before the trailer when a stream ended
   * with an empty packet: libavformat's Ogg muxer drops, at the trailer, a last page of empty
   * packets only (a Theora encoder's repeated pictures), which a flush writes (its pages then
   * go out without the end-of-stream flag). */
  gboolean flush_after_empty_end;

  /* Whether libavformat's muxer orders packets by decode time alone (no interleaving function
   * of its own, such as one that regroups audio): a file of one stream then goes to it packet
   * by packet as each comes, past libavformat's interleaving queue, and without a reference
   * to each packet's bytes (which stay the buffer's while it writes them). */
  gboolean interleaves_by_decode_time;

  /* Adds the muxer's options for this stream; |seekable| says whether downstream seeks. TRUE
   * when the file must be written to a temporary file and copied downstream at the end.
   * Output that seeks goes downstream in whole buffers of the I/O context unless the options
   * set "flush_packets" (to 1: each packet's bytes go downstream once it is written).
   * Streaming thread, before the header is written. May be NULL. */
  gboolean (*configure)(PmfAVMux *mux, struct AVDictionary **options, gboolean seekable);

  /* Rewrites the container's header as libavformat wrote it (|size| bytes at |header|, all
   * written before the first packet) into |out|, given each stream's caps by stream index.
   * FALSE keeps the header as written. Streaming thread, once the header is written; not
   * with a temporary file. May be NULL. */
  gboolean (*rewrite_header)(PmfAVMux *mux, const struct AVFormatContext *format,
                             PmfCaps *const *caps, const guint8 *header, gsize size,
                             GByteArray *out);

  /* Told what is written, in the collected function's thread, for a subclass that keeps a
   * record of it: the streams once the header is written, each packet as it goes to
   * libavformat (its times in its stream's time base), and the end once the trailer is
   * written. Each may be NULL. */
  void (*header_written)(PmfAVMux *mux, const struct AVFormatContext *format);
  void (*packet_written)(PmfAVMux *mux, const struct AVFormatContext *format,
                         const struct AVPacket *packet);
  void (*trailer_written)(PmfAVMux *mux);
};

GType pmf_av_mux_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_av_mux_debug);

G_END_DECLS
