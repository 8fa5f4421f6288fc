/* PmfKateParse: takes a Kate stream one packet a buffer (as an Ogg demuxer hands it), sends its
 * header packets first, flagged as headers and carried in the caps' "streamheader", and stamps
 * each data packet with the times of the event it holds (or, for packets without one, the time
 * of its granule position). Events that come before the headers are complete wait for them; tag
 * events are merged into the tag setter of subclasses that have one. Factory name "kateparse".
 *
 * Every packet goes through the class's parse_packet slot, which a subclass may override (the
 * tagger does) and chain up to.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes in the
 * application thread while no data flows. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_KATE_PARSE (pmf_kate_parse_get_type())
#define PMF_KATE_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_KATE_PARSE, PmfKateParse))
#define PMF_KATE_PARSE_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_KATE_PARSE, PmfKateParseClass))
#define PMF_KATE_PARSE_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_KATE_PARSE, PmfKateParseClass))

typedef struct _PmfKateParse PmfKateParse;
typedef struct _PmfKateParseClass PmfKateParseClass;

struct _PmfKateParse {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
};

struct _PmfKateParseClass {
  PmfElementClass parent_class;

  /* Called for every packet in stream order; takes over |buffer|. */
  PmfFlowReturn (*parse_packet)(PmfKateParse *parse, PmfBuffer *buffer);
};

GType pmf_kate_parse_get_type(void);

G_END_DECLS
