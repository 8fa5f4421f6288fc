/* "vcdsrc": reads one video track of a Video CD from a CD-ROM drive as raw 2352-byte
 * sectors, one buffer a sector, through the Linux CD-ROM driver's raw read; answers "vcd://"
 * URIs ("vcd://[device][,track]").
 *
 * The streaming thread reads sectors (create); the application thread sets properties and
 * URIs and changes states (start, stop). */
#pragma once

#include <linux/cdrom.h>
#include <pmf/base/pmfpushsrc.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_VCDSRC (pmf_vcdsrc_get_type())
#define PMF_VCDSRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VCDSRC, PmfVCDSrc))
#define PMF_IS_VCDSRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VCDSRC))

typedef struct _PmfVCDSrc PmfVCDSrc;
typedef struct _PmfVCDSrcClass PmfVCDSrcClass;

struct _PmfVCDSrc {
  PmfPushSrc pushsrc;

  /*< private >*/
  /* The settings, the table of the open disc (start to stop) and the selected track's first
   * frame, which the "track" setter moves while the disc plays: */
  gchar *device PMF_GUARDED_BY(pmf::object_lock(this));   /* "/dev/cdrom" after initialisation */
  gint track PMF_GUARDED_BY(pmf::object_lock(this));      /* video track; CD track track + 1 */
  gint max_errors PMF_GUARDED_BY(pmf::object_lock(this)); /* failed reads one buffer may skip */
  gint numtracks PMF_GUARDED_BY(pmf::object_lock(this));  /* CD tracks on the disc */
  /* numtracks + 1 entries, the last the lead-out */
  struct cdrom_tocentry *tracks PMF_GUARDED_BY(pmf::object_lock(this));
  guint64 trackoffset PMF_GUARDED_BY(pmf::object_lock(this)); /* the track's first frame */
  gchar *uri PMF_GUARDED_BY(pmf::object_lock(this));          /* the last URI given out */

  /* From start to stop: set by start, read by create (the streaming thread). */
  gint fd; /* 0 when closed */
  struct cdrom_tochdr tochdr;
  guint64 curoffset;      /* frames read from the track */
  guint64 bytes_per_read; /* 2352 */
};

struct _PmfVCDSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_vcdsrc_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_vcdsrc_debug);

G_END_DECLS
