/* PmfMXFDemux ("mxfdemux"): MXF files (OP1a and OP-Atom) into their essence. It reads the
 * partition packs, the primer pack, the header metadata (resolved by instance UID), the index
 * table segments and the random index pack; before the first buffer it posts one tag message
 * with "mxf-structure" (the tree under the preface, see mxfmetadata.h) and "mxf-umid" (the
 * material package's UMID). Each essence track gets a sometimes pad "track_%u" (its track ID)
 * with caps from the essence handler that takes it, then "no-more-pads" follows; a buffer per
 * edit unit goes out, clip-wrapped sound cut into the track's edit units. It drives itself from
 * its sink pad's task when upstream serves ranges (and then seeks through the index), and
 * takes pushed data otherwise (playing through). The streaming around that is PmfBaseDemux's. */
#pragma once

#include <pmf/base/pmfbasedemux.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfMXFDemux PmfMXFDemux;
typedef struct _PmfMXFDemuxClass PmfMXFDemuxClass;
typedef struct _PmfMXFDemuxPrivate PmfMXFDemuxPrivate;

#define PMF_TYPE_MXF_DEMUX (pmf_mxf_demux_get_type())
#define PMF_MXF_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MXF_DEMUX, PmfMXFDemux))

struct _PmfMXFDemux {
  PmfBaseDemux demux;

  /*< private >*/
  PmfMXFDemuxPrivate *priv;
};

struct _PmfMXFDemuxClass {
  PmfBaseDemuxClass parent_class;
};

GType pmf_mxf_demux_get_type(void);

G_END_DECLS
