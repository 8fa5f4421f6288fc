/* What the JPEG elements share: the enumeration of libjpeg's DCT methods, the type of their
 * "idct-method" properties.
 *
 * Threads: any. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef enum {
  PMF_IDCT_METHOD_ISLOW = 0,
  PMF_IDCT_METHOD_IFAST = 1,
  PMF_IDCT_METHOD_FLOAT = 2
} PmfIDCTMethod;

#define PMF_TYPE_IDCT_METHOD (pmf_idct_method_get_type())
GType pmf_idct_method_get_type(void);

G_END_DECLS
