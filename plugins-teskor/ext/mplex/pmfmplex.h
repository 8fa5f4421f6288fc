/* "mplex": interleaves MPEG-1/2 video and MPEG audio (layers 1 to 3), AC-3, DTS and LPCM
 * elementary streams into an MPEG-1 or MPEG-2 program stream with mjpegtools' mplex library.
 *
 * Sink pads are requested as "video_%d" and "audio_%d". Each pad's streaming thread collects
 * its bytes in the pad's adapter; once every requested pad has caps (or ended without data),
 * the source pad's task runs the library, which reads each pad's bytes through an input bit stream
 * and writes the multiplexed stream through the output stream, until every input has ended.
 * Threads: the sink pads' streaming threads (chain, events), the source pad's task (the library
 * run) and the application thread (pad requests, state changes). */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_MPLEX (pmf_mplex_get_type())
#define PMF_MPLEX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MPLEX, PmfMplex))
#define PMF_IS_MPLEX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MPLEX))

typedef struct _PmfMplex PmfMplex;
typedef struct _PmfMplexClass PmfMplexClass;
typedef struct _PmfMplexPad PmfMplexPad;

/* One sink pad. The adapter, eos, needed and caps are guarded by the element's tlock; cond is
 * signalled, with tlock held, whenever one of them changes. */
struct _PmfMplexPad {
  PmfPad *pad;         /* the sink pad (its parent is the element) */
  PmfAdapter *adapter; /* the pad's bytes the library has not read yet */
  gboolean eos;        /* end of stream reached on this pad */
  GCond cond;
  guint32 needed; /* bytes the library is waiting for on this pad, 0 when not waiting */
  gpointer bs;    /* the pad's PmfMplexIBitStream while the library runs, else NULL */
  PmfCaps *caps;  /* the caps accepted on the pad, or NULL */
};

struct _PmfMplex {
  PmfElement parent;

  /*< private >*/
  /* Guards the pads' records, eos, srcresult and running. A GMutex: tests that play the
   * library's side take it as the element's threads do. */
  GMutex tlock;
  GSList *pads PMF_GUARDED_BY(pmf::CMutex::of(&tlock)); /* the PmfMplexPad of every sink pad */
  PmfPad *srcpad;
  gint num_apads; /* audio and video sink pads requested so far */
  gint num_vpads;
  gpointer job; /* the PmfMplexJob: the properties, and the library's job */

  /* Under tlock too, not named to the analysis: tests read them once the element's threads
   * ended. */
  gboolean eos;            /* the output is closed */
  PmfFlowReturn srcresult; /* of the last push of multiplexed data */
  gboolean running PMF_GUARDED_BY(
      pmf::CMutex::of(&tlock)); /* the task was started: no more pads until the reset */
};

struct _PmfMplexClass {
  PmfElementClass parent_class;
};

GType pmf_mplex_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(mplex_debug);

G_END_DECLS
