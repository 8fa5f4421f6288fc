/* "vorbisparse": takes a Vorbis stream one packet a buffer (as an Ogg demuxer hands it), sends
 * its three header packets first, flagged as headers and carried in the caps' "streamheader",
 * and stamps each audio packet with the time of its samples, computed from granule positions
 * (the packet's end offset, where the demuxer gives one) or counted from the block sizes. Events
 * that come before the headers are complete wait for them. Tag events are merged into the tag
 * setter of subclasses that have one.
 *
 * Every packet goes through the class's parse_packet slot, which a subclass may override (the
 * retagger does) and chain up to.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes in the
 * application thread while no data flows. */
#pragma once

#include <pmf/pmf.h>
#include <vorbis/codec.h>

G_BEGIN_DECLS

#define PMF_TYPE_VORBIS_PARSE (pmf_vorbis_parse_get_type())
#define PMF_VORBIS_PARSE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VORBIS_PARSE, PmfVorbisParse))
#define PMF_VORBIS_PARSE_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_VORBIS_PARSE, PmfVorbisParseClass))
#define PMF_VORBIS_PARSE_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_VORBIS_PARSE, PmfVorbisParseClass))
#define PMF_IS_VORBIS_PARSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VORBIS_PARSE))

typedef struct _PmfVorbisParse PmfVorbisParse;
typedef struct _PmfVorbisParseClass PmfVorbisParseClass;

struct _PmfVorbisParse {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  guint packetno;             /* packets seen since the stream began */
  gboolean streamheader_sent; /* the three headers went out */
  GList *streamheader;        /* the header packets (PmfBuffer), in order */
  GList *event_queue;         /* events waiting for the headers */
  GList *buffer_queue;        /* unused: audio never comes before the headers are complete */
  vorbis_info vi;
  vorbis_comment vc;
  gint64 prev_granulepos; /* of the previous audio packet; -1 before the first */
  gint32 prev_blocksize;  /* of the previous audio packet; 0 before the first */
  guint32 sample_rate;
};

struct _PmfVorbisParseClass {
  PmfElementClass parent_class;

  /* Called for every packet in stream order; takes over |buffer|. */
  PmfFlowReturn (*parse_packet)(PmfVorbisParse *parse, PmfBuffer *buffer);
};

GType pmf_vorbis_parse_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_vorbisparse_debug);

G_END_DECLS
