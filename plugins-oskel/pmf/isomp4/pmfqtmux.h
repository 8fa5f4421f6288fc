/* The ISO base media muxer family ("qtmux", "mp4mux", "3gppmux", "gppmux", "mj2mux",
 * "ismlmux"): one type per row of pmf_qt_mux_format_list, each a libavformat muxer of the
 * row's format with the row's details and pads.
 *
 * "faststart" writes the index before the media (the file goes through a temporary file
 * first); "fragment-duration" (milliseconds) writes a fragmented file with fragments of that
 * length. Downstream that does not seek gets a fragmented file. "moov-recovery-file" names a
 * file where the muxer keeps, while it writes, a record of its streams and packets, so that
 * "qtmoovrecover" can rebuild a file cut short before its index; the record is removed once the
 * file is finished. */
#pragma once

#include <pmf/avmux/pmfavmux.h>
#include <pmf/cxx/lock.h>

#include "plugins-oskel/pmf/isomp4/qtmuxformats.h"

G_BEGIN_DECLS

typedef struct _PmfQTMux PmfQTMux;
typedef struct _PmfQTMuxClass PmfQTMuxClass;

struct _PmfQTMux {
  PmfAVMux parent;

  /*< private >*/
  gboolean faststart PMF_GUARDED_BY(pmf::object_lock(this));
  guint32 fragment_duration PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *moov_recovery_file PMF_GUARDED_BY(pmf::object_lock(this));

  /* the collected function's thread: the open record, or NULL */
  gpointer recovery;
};

struct _PmfQTMuxClass {
  PmfAVMuxClass parent_class;

  /*< private >*/
  PmfQTMuxFormat format;
};

/* The muxer type of |row|, registered once per row. */
GType pmf_qt_mux_get_type_for_row(const PmfQTMuxFormatProp *row);

/* Registers every muxer of pmf_qt_mux_format_list with |plugin|; FALSE at the first failure. */
gboolean pmf_qt_mux_register(PmfPlugin *plugin);

G_END_DECLS
