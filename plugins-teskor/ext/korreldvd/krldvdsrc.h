/* KrlDvdSrc: the DVD navigation source of the DVD bin, over libdvdnav. "device" names a block
 * device, an ISO image or a directory holding VIDEO_TS. It plays from the disc's first-play
 * chain, follows the disc's own navigation commands, and pushes whole 2048-byte blocks
 * ("application/x-korrel-dvd") with their byte position in the title, a time segment per
 * cell, the DVD custom events (language codes before a title set's data, track selections)
 * and still-frame events around stills. Made by type, no factory. */
#pragma once

#include <pmf/base/pmfpushsrc.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define KRL_TYPE_DVD_SRC (krl_dvdsrc_get_type())
#define KRL_DVD_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), KRL_TYPE_DVD_SRC, KrlDvdSrc))
#define KRL_IS_DVD_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), KRL_TYPE_DVD_SRC))

typedef struct _KrlDvdSrc KrlDvdSrc;
typedef struct _KrlDvdSrcClass KrlDvdSrcClass;
typedef struct _KrlDvdSrcPrivate KrlDvdSrcPrivate;

struct _KrlDvdSrc {
  PmfPushSrc parent;

  /*< private >*/
  KrlDvdSrcPrivate *priv;
};

struct _KrlDvdSrcClass {
  PmfPushSrcClass parent_class;
};

GType krl_dvdsrc_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(krl_dvdsrc_debug);

G_END_DECLS
