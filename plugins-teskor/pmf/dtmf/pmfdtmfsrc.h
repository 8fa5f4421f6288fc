/* PmfDTMFSrc: a live source of DTMF tones. An upstream event "dtmf-event" ("type" 1, "start"
 * TRUE, "number" the event code 0-15, "volume" 0-63 as -dBm0) starts a key's tone; one with
 * "start" FALSE stops it. Between keys nothing is sent. The tone comes out in 50 ms buffers of
 * 16-bit mono audio at the negotiated rate (8000 Hz by preference), stamped with the running
 * time of the clock at the key's start. Factory name "dtmfsrc". */
#pragma once

#include <pmf/base/pmfbasesrc.h>

G_BEGIN_DECLS

typedef struct _PmfDTMFSrc PmfDTMFSrc;
typedef struct _PmfDTMFSrcClass PmfDTMFSrcClass;

#define PMF_TYPE_DTMF_SRC (pmf_dtmf_src_get_type())
#define PMF_DTMF_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DTMF_SRC, PmfDTMFSrc))

struct _PmfDTMFSrc {
  PmfBaseSrc parent;
};

struct _PmfDTMFSrcClass {
  PmfBaseSrcClass parent_class;
};

GType pmf_dtmf_src_get_type(void);

/* Registers "dtmfsrc" with |plugin|. */
gboolean pmf_dtmf_src_plugin_init(PmfPlugin *plugin);

G_END_DECLS
