/* Drawing a bin as a graph: its elements (bins inside bins as nested boxes), their pads and
 * the links between them, written in the dot language of Graphviz.
 *
 * The files go to the directory named by the environment variable PMF_DEBUG_DUMP_DOT_DIR;
 * without it nothing is written. A file is named after |file_name| with ".dot" appended,
 * the _with_ts form putting the time since start-up ("0.00.01.500000000-") in front, so that
 * files written one after another sort in order.
 *
 * Threads: any thread; the graph is read piece by piece under each object's lock, so a bin
 * changing meanwhile gives a graph of some state it passed through. */
#pragma once

#include <glib.h>
#include <pmf/pmfbin.h>

G_BEGIN_DECLS

/* What the graph shows besides elements, pads and links. */
typedef enum {
  /* the media type of the caps on each link */
  PMF_DEBUG_GRAPH_SHOW_MEDIA_TYPE = (1 << 0),
  /* the whole caps on each link */
  PMF_DEBUG_GRAPH_SHOW_CAPS_DETAILS = (1 << 1),
  /* the element properties that differ from their defaults */
  PMF_DEBUG_GRAPH_SHOW_NON_DEFAULT_PARAMS = (1 << 2),
  /* the state of each element and the scheduling mode of each pad */
  PMF_DEBUG_GRAPH_SHOW_STATES = (1 << 3),
  PMF_DEBUG_GRAPH_SHOW_ALL = ((1 << 4) - 1)
} PmfDebugGraphDetails;

#define PMF_TYPE_DEBUG_GRAPH_DETAILS (pmf_debug_graph_details_get_type())
GType pmf_debug_graph_details_get_type(void);

/* Writes the graph of |bin| to "<dir>/<file_name>.dot". */
void _pmf_debug_bin_to_dot_file(PmfBin *bin, PmfDebugGraphDetails details, const gchar *file_name);
/* The same, to "<dir>/<time since start-up>-<file_name>.dot". */
void _pmf_debug_bin_to_dot_file_with_ts(PmfBin *bin, PmfDebugGraphDetails details,
                                        const gchar *file_name);

#define PMF_DEBUG_BIN_TO_DOT_FILE(bin, details, file_name) \
  _pmf_debug_bin_to_dot_file(bin, details, file_name)
#define PMF_DEBUG_BIN_TO_DOT_FILE_WITH_TS(bin, details, file_name) \
  _pmf_debug_bin_to_dot_file_with_ts(bin, details, file_name)

G_END_DECLS
