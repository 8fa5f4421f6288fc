// The mask registry of the SMPTE wipes.

#include "plugins-oskel/pmf/smpte/pmfmask.h"

namespace {

// Sorted by type; see the threads note in the header.
GList *definitions = nullptr;

// Compares with < and > because subtracting two gints far apart could overflow.
gint pmf_mask_compare(gconstpointer a, gconstpointer b) {
  const gint ta = static_cast<const PmfMaskDefinition *>(a)->type;
  const gint tb = static_cast<const PmfMaskDefinition *>(b)->type;
  return ta < tb ? -1 : ta > tb ? 1 : 0;
}

}  // namespace

// Each call adds the definitions again, so it is meant to run once.
void _pmf_mask_init(void) {
  _pmf_barboxwipes_register();
}

void _pmf_mask_register(const PmfMaskDefinition *definition) {
  definitions = g_list_insert_sorted(definitions, const_cast<PmfMaskDefinition *>(definition),
                                     pmf_mask_compare);
}

const GList *pmf_mask_get_definitions(void) {
  return definitions;
}

PmfMask *pmf_mask_factory_new(gint type, gboolean invert, gint bpp, gint width, gint height) {
  const PmfMaskDefinition *definition = nullptr;
  for (const GList *l = definitions; l && !definition; l = l->next) {
    const auto *candidate = static_cast<const PmfMaskDefinition *>(l->data);
    if (candidate->type == type)
      definition = candidate;
  }
  if (!definition)
    return nullptr;

  PmfMask *mask = g_new0(PmfMask, 1);
  mask->type = type;
  mask->bpp = bpp;
  mask->width = width;
  mask->height = height;
  // Copied into the mask so that pmf_mask_destroy can free it without looking the definition up
  // again.
  mask->destroy_func = definition->destroy_func;
  mask->user_data = definition->user_data;
  // Widened before multiplying, so the product is not limited to gint.
  const gsize values = gsize(width) * gsize(height);
  // The memory is not cleared: draw_func has to write every value before the inversion reads it.
  mask->data = g_new(guint32, values);
  definition->draw_func(mask);
  if (invert) {
    // At 16 bits a drawn 0 becomes 65536 and 65535 becomes 1, so inverted masks reach 2^bpp
    // itself.
    const guint32 top = guint32(1) << bpp;
    for (gsize i = 0; i < values; ++i)
      mask->data[i] = top - mask->data[i];
  }
  return mask;
}

void pmf_mask_destroy(PmfMask *mask) {
  if (mask->destroy_func)
    mask->destroy_func(mask);
}

void _pmf_mask_default_destroy(PmfMask *mask) {
  g_free(mask->data);
  g_free(mask);
}
