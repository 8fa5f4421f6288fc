/* KrlDvdBin: the DVD player element. Given a "dvd://" URI or a device it builds the whole
 * DVD chain inside itself (navigation source, demuxer, multiqueue, decoder bins, stream
 * selectors, the aspect-ratio setter and the audio gap filler) and exposes decoded video,
 * decoded audio and the raw sub-pictures on the ghost pads "video", "audio" and "subpicture",
 * each added once data reaches it. Factory name "krldvdbin". */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define KRL_TYPE_DVD_BIN (krl_dvdbin_get_type())
#define KRL_DVD_BIN(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), KRL_TYPE_DVD_BIN, KrlDvdBin))
#define KRL_IS_DVD_BIN(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), KRL_TYPE_DVD_BIN))

#define KRL_DVD_BIN_PIECES 11

typedef struct _KrlDvdBin KrlDvdBin;
typedef struct _KrlDvdBinClass KrlDvdBinClass;

struct _KrlDvdBin {
  PmfBin bin;

  /*< private >*/
  pmf::Mutex dvd_lock;     /* guards pieces, device and last_uri */
  pmf::Mutex preroll_lock; /* guards the four flags, pads_being_added and the no-more-pads
                            * decision; pads are added and removed after letting go of it */
  gchar *device PMF_GUARDED_BY(dvd_lock);
  gchar *last_uri PMF_GUARDED_BY(dvd_lock);
  PmfElement *pieces[KRL_DVD_BIN_PIECES] PMF_GUARDED_BY(dvd_lock);
  PmfPad *video_pad;
  PmfPad *audio_pad;
  PmfPad *subpicture_pad;
  gboolean video_added PMF_GUARDED_BY(preroll_lock);
  gboolean audio_added PMF_GUARDED_BY(preroll_lock);
  gboolean subpicture_added PMF_GUARDED_BY(preroll_lock);
  gboolean audio_broken PMF_GUARDED_BY(preroll_lock);
  /* marked added, not yet on the bin: no-more-pads waits for them */
  guint pads_being_added PMF_GUARDED_BY(preroll_lock);
  GList *mq_req_pads; /* the streaming threads' (pad-added), and the state change's */
};

struct _KrlDvdBinClass {
  PmfBinClass parent_class;
};

GType krl_dvdbin_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(krl_dvdbin_debug);

G_END_DECLS
