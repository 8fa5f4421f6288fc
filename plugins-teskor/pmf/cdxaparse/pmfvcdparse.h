/* "vcdparse": takes the raw 2352-byte sectors of a Video CD track as a byte stream, finds
 * the sectors by their sync pattern and pushes each one's 2324-byte payload as an MPEG program
 * stream; byte positions, segments and seeks are translated between the two streams.
 *
 * Push mode: buffers and serialized events in the sink pad's streaming thread, seeks and
 * queries from any thread. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_VCD_PARSE (pmf_vcd_parse_get_type())
#define PMF_VCD_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VCD_PARSE, PmfVcdParse))
#define PMF_IS_VCD_PARSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VCD_PARSE))

typedef struct _PmfVcdParse PmfVcdParse;
typedef struct _PmfVcdParseClass PmfVcdParseClass;

struct _PmfVcdParse {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfAdapter *adapter; /* raw bytes; from READY to PAUSED on, the streaming thread's */
};

struct _PmfVcdParseClass {
  PmfElementClass parent_class;
};

GType pmf_vcd_parse_get_type(void);

/* The stripped-stream position of the raw-stream position |in_offset|; -1 stays -1. */
gint64 pmf_vcd_parse_get_out_offset(gint64 in_offset);
/* The raw-stream position of the stripped-stream position |out_offset|; -1 stays -1. */
gint64 pmf_vcd_parse_get_in_offset(gint64 out_offset);

PMF_DEBUG_CATEGORY_EXTERN(pmf_vcd_parse_debug);

G_END_DECLS
