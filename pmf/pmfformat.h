/* Formats in which positions, durations and amounts are counted: the standard ones and
 * formats registered at run time by plug-ins. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfiterator.h>

G_BEGIN_DECLS

typedef enum {
  PMF_FORMAT_UNDEFINED = 0,
  PMF_FORMAT_DEFAULT = 1, /* the media type's natural unit: samples, frames */
  PMF_FORMAT_BYTES = 2,
  PMF_FORMAT_TIME = 3, /* nanoseconds */
  PMF_FORMAT_BUFFERS = 4,
  PMF_FORMAT_PERCENT = 5, /* 0 to PMF_FORMAT_PERCENT_MAX */
  /* Not a format: makes every registered format a valid value of the type in C++. */
  _PMF_FORMAT_RANGE_END = G_MAXINT
} PmfFormat;

/* Percent values run from 0 to PMF_FORMAT_PERCENT_MAX; divide by PMF_FORMAT_PERCENT_SCALE
 * for a percentage. */
#define PMF_FORMAT_PERCENT_MAX G_GINT64_CONSTANT(1000000)
#define PMF_FORMAT_PERCENT_SCALE G_GINT64_CONSTANT(10000)

/* The GEnum of the standard formats (registered ones are not part of it). */
#define PMF_TYPE_FORMAT (pmf_format_get_type())
GType pmf_format_get_type(void);

/* A known format. Definitions live as long as the process; the strings are interned. */
typedef struct {
  PmfFormat value;
  const gchar *nick;
  const gchar *description;
  GQuark quark; /* quark of the nick */
} PmfFormatDefinition;

/* Registers a format under |nick| and returns its value; a nick that is already known
 * returns the existing format unchanged. Any thread. */
PmfFormat pmf_format_register(const gchar *nick, const gchar *description);

/* The format of |nick|, or PMF_FORMAT_UNDEFINED when none has that nick. Any thread. */
PmfFormat pmf_format_get_by_nick(const gchar *nick);

/* The nick of |format| ("time", "bytes", ...), or NULL for an unknown format. The string is
 * interned (transfer none). Any thread. */
const gchar *pmf_format_get_name(PmfFormat format);

/* The quark of the nick of |format|, or 0 for an unknown format. Any thread. */
GQuark pmf_format_to_quark(PmfFormat format);

/* The definition of |format|, or NULL for an unknown format (transfer none: valid for the
 * life of the process). Any thread. */
const PmfFormatDefinition *pmf_format_get_details(PmfFormat format);

/* A walk over every known format's definition in the order of the values (items are
 * const PmfFormatDefinition pointers, borrowed: valid for the life of the process). It never
 * needs a resync; formats registered during the walk come at its end. Free it with
 * pmf_iterator_free. Any thread. */
PmfIterator *pmf_format_iterate_definitions(void);

/* Whether the zero-terminated array |formats| holds |format|. */
gboolean pmf_formats_contains(const PmfFormat *formats, PmfFormat format);

G_END_DECLS
