/* PmfCACASink ("cacasink"): shows RGB video as coloured ASCII art with libcaca (through its
 * compatibility layer), the preroll frame and every played frame.
 *
 * Threads: libcaca's state is global; it is started and ended in state changes, drawn on by
 * the streaming thread, and its dithering and anti-aliasing are set by the property setter. */
#pragma once

#include <pmf/base/pmfbasesink.h>

#include <caca0.h>

G_BEGIN_DECLS

typedef struct _PmfCACASink PmfCACASink;
typedef struct _PmfCACASinkClass PmfCACASinkClass;

#define PMF_TYPE_CACASINK (pmf_cacasink_get_type())
#define PMF_CACASINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CACASINK, PmfCACASink))
#define PMF_IS_CACASINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CACASINK))

struct _PmfCACASink {
  PmfBaseSink parent;

  /*< private >*/
  gint width, height;  // from the caps (streaming thread)
  gint screen_width, screen_height;
  guint bpp;
  guint red_mask, green_mask, blue_mask;
  guint dither;
  gboolean antialiasing;
  struct caca_dither *bitmap;  // for the current caps
};

struct _PmfCACASinkClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_cacasink_get_type(void);

G_END_DECLS
