/* PmfAudioEcho: adds an echo to float audio (32- or 64-bit, any channels):
 * y[n] = x[n] + intensity z[n - d], z[n] = x[n] + feedback z[n - d], d being "delay" (ns).
 * The delay line holds "max-delay" (ns), fixed from the first buffer until the element stops:
 * meanwhile a "delay" beyond it is refused (logged as a warning), and so is a new "max-delay";
 * while stopped a larger "delay" raises "max-delay" with it. "intensity" and "feedback" (0 .. 1)
 * and "delay" are controllable. In place. Factory name "audioecho". */
#pragma once

#include "plugins-oskel/pmf/audiofx/echoline.h"

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfAudioEcho PmfAudioEcho;
typedef struct _PmfAudioEchoClass PmfAudioEchoClass;

#define PMF_TYPE_AUDIO_ECHO (pmf_audio_echo_get_type())
#define PMF_AUDIO_ECHO(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_ECHO, PmfAudioEcho))

struct _PmfAudioEcho {
  PmfAudioFilter element;

  /*< private >*/
  /* Guarded by the object lock: the settings, and whether the line is sized (from the first
   * buffer's caps until stop). */
  guint64 delay;
  guint64 max_delay;
  gfloat intensity;
  gfloat feedback;
  gboolean line_sized;

  /* Streaming thread: the delay line (a C++ object built in place). */
  pmf::audiofx::EchoLine *line;
};

struct _PmfAudioEchoClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_audio_echo_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_audio_echo_debug);

G_END_DECLS
