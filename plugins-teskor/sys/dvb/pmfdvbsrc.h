/* "dvbsrc": a live source of the MPEG-2 transport stream of one Linux DVB (API version 3)
 * adapter. It tunes the frontend (DVB-S with LNB, tone, voltage and DiSEqC; DVB-C; DVB-T;
 * ATSC), programs one demultiplexer PES filter per wanted PID and reads the DVR device into
 * 8192-byte buffers, posting "dvb-adapter", "dvb-frontend-stats" and "dvb-read-failure"
 * element messages.
 *
 * The streaming thread reads (create) holding tune_mutex; the application thread sets
 * properties (a retune through "tune" takes tune_mutex) and changes states. */
#pragma once

#include <pmf/base/pmfpushsrc.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>
#include <pmf/pmfpoll.h>

G_BEGIN_DECLS

#define PMF_TYPE_DVBSRC (pmf_dvbsrc_get_type())
#define PMF_DVBSRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DVBSRC, PmfDvbSrc))
#define PMF_IS_DVBSRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_DVBSRC))

#define PMF_DVBSRC_MAX_FILTERS 32

typedef enum { DVB_POL_H = 0, DVB_POL_V = 1, DVB_POL_ZERO = 2 } PmfDvbSrcPol;

typedef struct _PmfDvbSrc PmfDvbSrc;
typedef struct _PmfDvbSrcClass PmfDvbSrcClass;

struct _PmfDvbSrc {
  PmfPushSrc element;

  /*< private >*/
  /* Serialises tuning (application thread, "tune") against reading (create). */
  pmf::Mutex tune_mutex;

  /* Set while opening the frontend (application thread) and read while tuning. */
  gint adapter_type;
  gint adapter_number;
  gint frontend_number;

  /* Descriptors, -1 when closed: opened by start and the state change, used by create and
   * the property setter, closed by stop. */
  gint fd_frontend;
  gint fd_dvr;
  gint fd_filters[PMF_DVBSRC_MAX_FILTERS];

  /* From start to stop; unlock and unlock_stop touch only the set's flushing. */
  PmfPoll *poll;
  PmfPollFD poll_fd_dvr;

  /* Tuning parameters: written by the property setter, read while tuning. */
  guint16 pids[PMF_DVBSRC_MAX_FILTERS];
  guint freq;
  guint sym_rate;
  gint tone;
  gint diseqc_src;
  gboolean send_diseqc;
  gint bandwidth;
  gint code_rate_hp;
  gint code_rate_lp;
  gint modulation;
  gint guard_interval;
  gint transmission_mode;
  gint hierarchy_information;
  gint inversion;
  guint64 timeout;
  PmfDvbSrcPol pol;
  /* Counted by create; reset by the setter. */
  guint stats_interval PMF_GUARDED_BY(tune_mutex);
  guint stats_counter PMF_GUARDED_BY(tune_mutex);
};

struct _PmfDvbSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_dvbsrc_get_type(void);

/* Registers "dvbsrc" (rank none) and binds the module's text domain. */
gboolean pmf_dvbsrc_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_dvbsrc_debug);

G_END_DECLS
