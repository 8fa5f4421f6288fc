/* PmfQTMoovRecover ("qtmoovrecover"): rebuilds a file of the ISO muxer family that was cut
 * short before its index was written, from the record the muxer kept ("moov-recovery-file").
 * "recovery-input" names that record, "broken-input" the cut file, "fixed-output" the file to
 * write. "faststart-mode" says the muxer wrote with "faststart": its cut file is then the
 * temporary file it wrote first, read alike, and the fixed file gets its index first, as the
 * muxer would have written it. The element has no pads: going to
 * PLAYING starts the work on a thread of its own, which ends with an end-of-stream message on
 * the bus once the new file holds every packet found before the cut, or with an error.
 *
 * Threads: properties are read under the object lock; the work thread is started on PAUSED to
 * PLAYING and joined on the way down and in finalize. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_QT_MOOV_RECOVER (pmf_qt_moov_recover_get_type())
#define PMF_QT_MOOV_RECOVER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_QT_MOOV_RECOVER, PmfQTMoovRecover))

typedef struct _PmfQTMoovRecover PmfQTMoovRecover;
typedef struct _PmfQTMoovRecoverClass PmfQTMoovRecoverClass;

struct _PmfQTMoovRecover {
  PmfElement element;

  /*< private >*/
  gchar *recovery_input PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *broken_input PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *fixed_output PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean faststart_mode PMF_GUARDED_BY(pmf::object_lock(this));
  /* the application thread: the work thread, or NULL */
  GThread *thread;
};

struct _PmfQTMoovRecoverClass {
  PmfElementClass parent_class;
};

GType pmf_qt_moov_recover_get_type(void);

G_END_DECLS
