/* The QuickTime language codes (0 to 138) as ISO 639-2T codes. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* Writes the three-letter code of |qt_lang_code| (below 0x800) and a terminating zero into
 * |id|: the table's entry, "und" past it. */
void qtdemux_lang_map_qt_code_to_iso(gchar id[4], guint16 qt_lang_code);

/* The category of the demuxer's tables. */
PMF_DEBUG_CATEGORY_EXTERN(qtdemux_debug);

G_END_DECLS
