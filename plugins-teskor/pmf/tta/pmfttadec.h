/* "ttadec": decodes the TTA frames that ttaparse pushes, one buffer a frame, into interleaved
 * signed little-endian PCM of 8, 16 or 24 bits.
 *
 * Everything runs in the sink pad's streaming thread. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_TTA_DEC (pmf_tta_dec_get_type())
#define PMF_TTA_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TTA_DEC, PmfTtaDec))
#define PMF_IS_TTA_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_TTA_DEC))

typedef struct _PmfTtaDec PmfTtaDec;
typedef struct _PmfTtaDecClass PmfTtaDecClass;

struct _PmfTtaDec {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;

  /* The streaming thread's: set by the caps, read by the chain. */
  guint32 samplerate;
  guint channels;
  guint bytes;         /* bytes per sample, width / 8 */
  gint64 frame_length; /* samples per channel in a whole frame; 0 before caps */
};

struct _PmfTtaDecClass {
  PmfElementClass parent_class;
};

GType pmf_tta_dec_get_type(void);

/* Registers "ttadec" with |plugin| and creates its debug category; FALSE when the
 * registration failed. */
gboolean pmf_tta_dec_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_tta_dec_debug);

G_END_DECLS
