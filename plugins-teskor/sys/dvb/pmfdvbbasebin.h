/* "dvbbasebin": the DVB reception bin. It holds dvbsrc ! queue ! mpegtsparse, exposes the
 * parser's programme pads as its own, narrows the source's PID filter to what the selected
 * programmes need from the parser's "pat" and "pmt" messages, hands the selected
 * programmes' PMTs to the adapter's conditional-access module when there is one, and answers
 * "dvb://CHANNEL" URIs from the channels file.
 *
 * Threads: the parser's streaming thread posts "pat" and "pmt" (handle_message), adds and
 * removes programme pads and runs the conditional-access probe; the application thread sets
 * properties and URIs and changes states. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define DVB_TYPE_BASE_BIN (dvb_base_bin_get_type())
#define DVB_BASE_BIN(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), DVB_TYPE_BASE_BIN, DvbBaseBin))
#define PMF_IS_DVB_BASE_BIN(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), DVB_TYPE_BASE_BIN))

typedef struct _DvbBaseBin DvbBaseBin;
typedef struct _DvbBaseBinClass DvbBaseBinClass;

struct _DvbBaseBin {
  PmfBin bin;

  /*< private >*/
  /* The parser's request pad that the conditional-access probe watches, and the CAM device
   * (a pmf::dvb::CamDevice) while open: set by the state changes, used by the probe. */
  PmfPad *ts_pad;
  gpointer hwcam;

  /* The children, made at construction; NULL when a factory is missing. */
  PmfElement *dvbsrc;
  PmfElement *buffer_queue;
  PmfElement *mpegtsparse;

  /* The PMTs of the active programmes (owned by the programme records) and whether the
   * module has them yet; the streams (PID → use count) and the programmes. */
  GList *pmtlist PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean pmtlist_changed PMF_GUARDED_BY(pmf::object_lock(this));
  GHashTable *streams PMF_GUARDED_BY(pmf::object_lock(this));
  GHashTable *programs PMF_GUARDED_BY(pmf::object_lock(this));

  /* Serialises rebuilding the PID filter and handing it to dvbsrc, so that the last one
   * built is the one set. Taken before the object lock. */
  pmf::Mutex filter_lock;
  gchar *filter PMF_GUARDED_BY(pmf::object_lock(this));

  gboolean disposed;
};

struct _DvbBaseBinClass {
  PmfBinClass parent_class;
};

GType dvb_base_bin_get_type(void);

/* Registers "dvbbasebin" (rank none); creates the conditional-access debug category. */
gboolean pmf_dvb_base_bin_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(dvb_base_bin_debug);

G_END_DECLS
