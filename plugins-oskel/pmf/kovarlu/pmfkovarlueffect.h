/* PmfKovarluEffect: base class of the kovarlu effects.
 *
 * A video filter of the 32-bit RGB orders (the same caps on both pads) that hands its subclass
 * each frame as width x height pixels 0x00RRGGBB (kovarlupixel.h), row by row, and writes the
 * subclass's pixels back in the stream's byte order. It keeps what several effects share:
 *
 * - the last input frames, as many as the subclass's history_length asks for, dropped when the
 *   picture size changes, after a flush and when the stream stops;
 * - a random number generator per instance, seeded from "seed" when streaming starts and when
 *   the property is set, so that one seed gives the same output run after run.
 *
 * The subclass's reset runs before the first frame of a stream, after a size change and after
 * a flush, so that it can (re)build its state for the picture size in width and height.
 *
 * Threads: the subclass functions and the accessors below run on the streaming thread. "seed"
 * is guarded by the object lock. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

typedef struct _PmfKovarluEffect PmfKovarluEffect;
typedef struct _PmfKovarluEffectClass PmfKovarluEffectClass;
typedef struct _PmfKovarluEffectPrivate PmfKovarluEffectPrivate;

#define PMF_TYPE_KOVARLU_EFFECT (pmf_kovarlu_effect_get_type())
#define PMF_KOVARLU_EFFECT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_KOVARLU_EFFECT, PmfKovarluEffect))
#define PMF_KOVARLU_EFFECT_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_KOVARLU_EFFECT, PmfKovarluEffectClass))
#define PMF_KOVARLU_EFFECT_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_KOVARLU_EFFECT, PmfKovarluEffectClass))
#define PMF_IS_KOVARLU_EFFECT(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_KOVARLU_EFFECT))

struct _PmfKovarluEffect {
  PmfVideoFilter videofilter;

  /*< protected >*/
  gint width, height; /* streaming thread: the picture size of the caps, 0 before them */

  /*< private >*/
  PmfKovarluEffectPrivate *priv;
};

struct _PmfKovarluEffectClass {
  PmfVideoFilterClass parent_class;

  /* (Re)builds the subclass's state for a new stream or picture size. Optional. */
  void (*reset)(PmfKovarluEffect *effect);
  /* How many past input frames to keep, asked after each frame. Optional: none. */
  guint (*history_length)(PmfKovarluEffect *effect);
  /* Writes the output pixels |out| of the input pixels |in| (width x height each). */
  void (*draw)(PmfKovarluEffect *effect, const guint32 *in, guint32 *out);
};

GType pmf_kovarlu_effect_get_type(void);

/* The input frame |age| frames before the current one (1: the previous one) as pixels, or NULL
 * when no such frame is kept. Streaming thread. */
const guint32 *pmf_kovarlu_effect_past_frame(PmfKovarluEffect *effect, guint age);
/* The next number of the instance's generator, and one in [0, |n|) for |n| > 0. Streaming
 * thread. */
guint32 pmf_kovarlu_effect_random(PmfKovarluEffect *effect);
guint32 pmf_kovarlu_effect_random_below(PmfKovarluEffect *effect, guint32 n);

G_END_DECLS
