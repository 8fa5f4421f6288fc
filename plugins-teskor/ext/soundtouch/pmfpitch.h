/* PmfPitch: changes the pitch of 32-bit float audio by the factor "pitch" (0.1 to 10,
 * controllable) without changing its tempo, through libsoundtouch. The output matches the
 * input in length and time; what the library still holds is drained at end of stream.
 * Factory name "pitch". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfPitch PmfPitch;
typedef struct _PmfPitchClass PmfPitchClass;
typedef struct _PmfPitchPrivate PmfPitchPrivate;

#define PMF_TYPE_PITCH (pmf_pitch_get_type())
#define PMF_PITCH(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PITCH, PmfPitch))
#define PMF_IS_PITCH(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PITCH))

struct _PmfPitch {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfPitchPrivate *priv;
};

struct _PmfPitchClass {
  PmfElementClass parent_class;
};

GType pmf_pitch_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_pitch_debug);

G_END_DECLS
