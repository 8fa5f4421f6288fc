/* PmfJifMux, factory "jifmux": rewrites each JPEG image with the metadata of this stream in
 * place of its own application segments (APP0 to APP15): an Exif APP1 segment from the tags
 * given through the tag-setter interface and the stream's tag events (merged by the setter's
 * merge mode), or a JFIF APP0 segment when none of those tags has an Exif field. The other
 * segments and the entropy-coded data are kept as they are.
 *
 * The element's functions run in the sink pad's streaming thread; the tags from events are
 * guarded by the object lock (the setter's own tags by the interface). */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfJifMux PmfJifMux;
typedef struct _PmfJifMuxClass PmfJifMuxClass;

#define PMF_TYPE_JIF_MUX (pmf_jif_mux_get_type())
#define PMF_JIF_MUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_JIF_MUX, PmfJifMux))

struct _PmfJifMux {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfTagList *stream_tags
      PMF_GUARDED_BY(pmf::object_lock(this)); /* from tag events (owned), or null */
};

struct _PmfJifMuxClass {
  PmfElementClass parent_class;
};

GType pmf_jif_mux_get_type(void);

G_END_DECLS
