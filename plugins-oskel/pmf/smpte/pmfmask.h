// The transition masks of the SMPTE wipes: a process-wide registry of mask definitions, kept
// in ascending wipe number, and the masks they draw. A mask holds width x height values from
// 0 to 2^bpp, row by row; a wipe shows the second picture where the value is below its
// position.
//
// Threads: the registry is filled at module start-up (_pmf_mask_init) and only read
// afterwards.
#pragma once

#include <glib.h>

typedef struct _PmfMask PmfMask;
typedef struct _PmfMaskDefinition PmfMaskDefinition;

typedef void (*PmfMaskDrawFunc)(PmfMask *mask);
typedef void (*PmfMaskDestroyFunc)(PmfMask *mask);

struct _PmfMaskDefinition {
  gint type;
  const gchar *short_name;
  const gchar *long_name;
  PmfMaskDrawFunc draw_func;
  PmfMaskDestroyFunc destroy_func;
  gconstpointer user_data;
};

struct _PmfMask {
  gint type;
  guint32 *data;
  gconstpointer user_data;
  gint width;
  gint height;
  gint bpp;
  PmfMaskDestroyFunc destroy_func;
};

// Registers the built-in definitions.
void _pmf_mask_init(void);
// Adds |definition| (which must live for the process) in ascending type order.
void _pmf_mask_register(const PmfMaskDefinition *definition);
// The definitions, in ascending type order (owned by the registry).
const GList *pmf_mask_get_definitions(void);

// A new mask of wipe |type| drawn at |width| x |height| with values up to 2^|bpp|, inverted
// (v becomes 2^bpp - v) when |invert|; NULL when no definition has that type.
PmfMask *pmf_mask_factory_new(gint type, gboolean invert, gint bpp, gint width, gint height);
// Frees |mask| through its destroy function; a mask without one is left alone.
void pmf_mask_destroy(PmfMask *mask);
// Frees the data and the mask: the destroy function of the built-in definitions.
void _pmf_mask_default_destroy(PmfMask *mask);

// The bar wipes: 1, a bar from the left edge to the right, and 2, from the top down.
void _pmf_barboxwipes_register(void);
