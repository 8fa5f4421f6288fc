/* PmfDVDSpu: draws DVD sub-pictures onto the video passing through. Sub-picture units arrive on
 * "subpicture" (video/x-dvd-subpicture, possibly cut into several buffers, the first of a
 * unit stamped with its time); frames of "video" (I420 or YV12) leave on "src" with the units
 * due at their time drawn on them, the two inputs' times compared as running times of their
 * segments. Factory name "dvdspu".
 *
 * The palette and button highlights come as custom downstream events on "subpicture" whose
 * structure is "application/x-pmf-dvd":
 * - "dvd-spu-clut-change": integers "clut00" to "clut15", each 0x00YYVVUU (luma, Cr, Cb), the
 *   DVD's colour lookup table;
 * - "dvd-spu-highlight": integers "sx", "sy", "ex", "ey" (the button's rectangle, inclusive)
 *   and "palette" (0xCCCCAAAA: the palette entries of pixel values 3, 2, 1 and 0, then their
 *   alpha levels 0 to 15 in the same order);
 * - "dvd-spu-reset-highlight": no more highlight;
 * - "dvd-set-subpicture-track": boolean "forced-only", draw only units that start with a
 *   forced display. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfDVDSpu PmfDVDSpu;
typedef struct _PmfDVDSpuClass PmfDVDSpuClass;
typedef struct _PmfDVDSpuPrivate PmfDVDSpuPrivate;

#define PMF_TYPE_DVD_SPU (pmf_dvd_spu_get_type())
#define PMF_DVD_SPU(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DVD_SPU, PmfDVDSpu))
#define PMF_IS_DVD_SPU(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_DVD_SPU))

struct _PmfDVDSpu {
  PmfElement element;

  /*< private >*/
  PmfPad *videosinkpad; /* set at instance set-up, constant after */
  PmfPad *subpicsinkpad;
  PmfPad *srcpad;
  PmfDVDSpuPrivate *priv;
};

struct _PmfDVDSpuClass {
  PmfElementClass parent_class;
};

GType pmf_dvd_spu_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_dvd_spu_debug);

G_END_DECLS
