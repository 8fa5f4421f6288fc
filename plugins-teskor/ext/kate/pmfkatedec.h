/* PmfKateDec: the text of a Kate stream's events as "text/x-pango-markup" buffers, each stamped
 * with its event's start and lasting until its end. Text without markup is escaped; text in
 * Kate's simple markup goes out as it stands. The headers come in the stream or in the caps'
 * "streamheader"; the comment header's tags go downstream and to the bus with the stream's
 * language. Events without text (bitmaps only) give nothing. Factory name "katedec".
 *
 * Streaming thread, apart from state changes while no data flows. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_KATE_DEC (pmf_kate_dec_get_type())
#define PMF_KATE_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_KATE_DEC, PmfKateDec))

typedef struct _PmfKateDec PmfKateDec;
typedef struct _PmfKateDecClass PmfKateDecClass;

struct _PmfKateDec {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
};

struct _PmfKateDecClass {
  PmfElementClass parent_class;
};

GType pmf_kate_dec_get_type(void);

G_END_DECLS
