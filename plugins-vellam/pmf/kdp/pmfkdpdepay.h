/* PmfKDPDepay: reads a KDP stream (docs/kdp.md) split into buffers of any size: sets the caps
 * it reads on its source pad and on the buffers that follow, pushes the buffers with their
 * timestamps, offsets and flags, and pushes the events it reads. A packet with a bad version,
 * CRC, payload type or payload ends the stream with a decoding error saying which. Factory
 * name "kdpdepay". */
#pragma once

#include <pmf/dataprotocol/dataprotocol.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_KDP_DEPAY (pmf_kdp_depay_get_type())
#define PMF_KDP_DEPAY(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_KDP_DEPAY, PmfKDPDepay))

typedef struct _PmfKDPDepay PmfKDPDepay;
typedef struct _PmfKDPDepayClass PmfKDPDepayClass;

struct _PmfKDPDepay {
  PmfElement parent;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  /* The streaming thread's: */
  PmfDPReader *reader;
  PmfCaps *caps;     /* the caps last read, or NULL */
  gboolean eos_sent; /* the stream carried its end of stream */
};

struct _PmfKDPDepayClass {
  PmfElementClass parent_class;
};

GType pmf_kdp_depay_get_type(void);

/* Creates the element's debug category and registers "kdpdepay"; whether it registered. */
gboolean pmf_kdp_depay_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_kdp_depay_debug);

G_END_DECLS
