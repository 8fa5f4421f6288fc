/* "theoraparse": takes a Theora stream one packet a buffer (as an Ogg demuxer hands it out, the
 * granule position in the end offset of the packets that end a page, none on the others) and
 * gives it out described: the three headers, flagged as headers, in the caps' "streamheader"
 * with the picture size, frame rate and pixel aspect ratio of the identification header; then
 * each picture's packet with its time and duration from its number, its granule position in the
 * end offset, and DELTA_UNIT on all but key frames. Packets without a position wait for the next
 * one that has one and are numbered back from it; at the end of the stream they are numbered on
 * from the last known picture. Packets before the headers, and a stream whose identification
 * header is unreadable, are dropped with a warning.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes in the
 * application thread while no data flows. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_THEORA_PARSE (pmf_theora_parse_get_type())
#define PMF_THEORA_PARSE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_THEORA_PARSE, PmfTheoraParse))
#define PMF_IS_THEORA_PARSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_THEORA_PARSE))

typedef struct _PmfTheoraParse PmfTheoraParse;
typedef struct _PmfTheoraParseClass PmfTheoraParseClass;

struct _PmfTheoraParse {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  gpointer info;         /* pmf::theora::Identification, once read */
  GPtrArray *headers;    /* PmfBuffer: the header packets until they go out */
  gboolean headers_sent; /* the caps are set and the headers pushed */
  GQueue pending;        /* PmfBuffer: picture packets whose number is not known yet */
  gint64 next_picture;   /* number of the picture after the last one out; -1: unknown */
  gint64 last_key;       /* number of the last key frame out; -1: none yet */
  gboolean discont;
};

struct _PmfTheoraParseClass {
  PmfElementClass parent_class;
};

GType pmf_theora_parse_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_theoraparse_debug);

G_END_DECLS
