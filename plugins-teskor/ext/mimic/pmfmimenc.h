/* "mimenc": the Mimic video encoder's element, with its pads, details and "paused-mode"
 * property. This build has no Mimic encoder library, so the element refuses to leave NULL with
 * a library initialisation error; the frame header it would write is built
 * (mimic_header.h). */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_MIM_ENC (pmf_mim_enc_get_type())
#define PMF_MIM_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MIM_ENC, PmfMimEnc))
#define PMF_IS_MIM_ENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MIM_ENC))

typedef struct _PmfMimEnc PmfMimEnc;
typedef struct _PmfMimEncClass PmfMimEncClass;

/* The encoder's resolutions. */
typedef enum {
  MIMIC_RES_LOW = 0, /* 160x120 */
  MIMIC_RES_HIGH = 1 /* 320x240 */
} MimicResEnum;

struct _PmfMimEnc {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  gpointer enc; /* the encoder context: none in this build */
  MimicResEnum res;
  gint buffer_size; /* the largest encoded frame, -1 before caps */
  guint32 frames;   /* frames encoded since the encoder was opened */
  guint16 height;
  guint16 width;
  gboolean paused_mode PMF_GUARDED_BY(pmf::object_lock(this));
  /* Guarded by the object lock. */
  PmfSegment segment;
  gboolean need_newsegment;
  PmfClockTime last_buffer;
  PmfClockID clock_id;
  gboolean stop_paused_mode;
};

struct _PmfMimEncClass {
  PmfElementClass parent_class;
};

GType pmf_mim_enc_get_type(void);

/* The element's debug category, created at class set-up. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_mimenc_debug);

G_END_DECLS
