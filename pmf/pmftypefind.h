/* PmfTypeFind: what a type finder sees while it guesses the media type of a stream.
 *
 * A type finder is a function that looks at the first bytes of a stream (and, when the stream's
 * length is known, at its last bytes) through pmf_type_find_peek, and names the media types it
 * recognises through pmf_type_find_suggest with a probability. Whoever runs the type finders
 * (the type-find helpers, the "typefind" element) fills a PmfTypeFind with its own peek,
 * suggest and get_length functions and keeps the best suggestion. Type finders are registered
 * in the registry (pmf_type_find_register) and listed as PmfTypeFindFactory features.
 *
 * Threads: a PmfTypeFind is used by one thread at a time, the one running the type finders. */
#pragma once

#include <pmf/pmfcaps.h>

G_BEGIN_DECLS

typedef struct _PmfTypeFind PmfTypeFind;
typedef struct _PmfPlugin PmfPlugin;

/* A type finder: looks at |find| and suggests what it recognises. |user_data| is the data
 * given at registration. */
typedef void (*PmfTypeFindFunction)(PmfTypeFind *find, gpointer user_data);

/* How sure a type finder is of a suggestion. Any value from MINIMUM to MAXIMUM may be given. */
typedef enum {
  PMF_TYPE_FIND_MINIMUM = 1,
  PMF_TYPE_FIND_POSSIBLE = 50,
  PMF_TYPE_FIND_LIKELY = 80,
  PMF_TYPE_FIND_NEARLY_CERTAIN = 99,
  PMF_TYPE_FIND_MAXIMUM = 100
} PmfTypeFindProbability;

#define PMF_TYPE_TYPE_FIND_PROBABILITY (pmf_type_find_probability_get_type())
GType pmf_type_find_probability_get_type(void);

struct _PmfTypeFind {
  /*< public >*/
  /* |size| bytes at |offset| of the stream (counted back from its end when negative), or NULL
   * when they cannot be had. The bytes stay valid until the type finder returns. */
  guint8 *(*peek)(gpointer data, gint64 offset, guint size);
  /* Takes note of |caps| (transfer none) with |probability|. */
  void (*suggest)(gpointer data, guint probability, const PmfCaps *caps);
  /* Given as the first argument of the three functions. */
  gpointer data;
  /* The stream's length in bytes, 0 when unknown. May be NULL: the length is unknown. */
  guint64 (*get_length)(gpointer data);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

/* |size| bytes at |offset| of the stream (from the end when |offset| is negative), or NULL when
 * the stream has not that many bytes there or they cannot be read. Valid until the type finder
 * returns. */
guint8 *pmf_type_find_peek(PmfTypeFind *find, gint64 offset, guint size);

/* Suggests |caps| (transfer none) as the stream's type with |probability|, from
 * PMF_TYPE_FIND_MINIMUM to PMF_TYPE_FIND_MAXIMUM. */
void pmf_type_find_suggest(PmfTypeFind *find, guint probability, const PmfCaps *caps);

/* Suggests the caps of one structure named |media_type| with the fields given as name, GType,
 * value triples ended by NULL (as pmf_caps_new_simple); |fieldname| NULL gives no fields. */
void pmf_type_find_suggest_simple(PmfTypeFind *find, guint probability, const gchar *media_type,
                                  const gchar *fieldname, ...);

/* The stream's length in bytes, 0 when unknown. */
guint64 pmf_type_find_get_length(PmfTypeFind *find);

/* Registers the type finder |name| of |plugin| (NULL: of the application) with |rank|:
 * |func| is called with |data|, which |data_notify| (may be NULL) releases when the type
 * finder is registered again or goes. |extensions| (NULL-terminated, may be NULL) are the file
 * extensions of the media it recognises, without the dot; |possible_caps| (transfer none, may
 * be NULL) the caps it may suggest. FALSE when the registry refuses the name (|data| is then
 * released). */
gboolean pmf_type_find_register(PmfPlugin *plugin, const gchar *name, guint rank,
                                PmfTypeFindFunction func, gchar **extensions,
                                const PmfCaps *possible_caps, gpointer data,
                                GDestroyNotify data_notify);

G_END_DECLS
