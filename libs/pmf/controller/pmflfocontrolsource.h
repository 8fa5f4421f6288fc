/* PmfLFOControlSource: a control source that is a periodic wave, a low-frequency oscillator:
 * value(t) = "offset" + "amplitude" × wave(phase), phase = fraction of ((t + "timeshift") ×
 * "frequency"), wave between -1 and 1:
 *   sine         sin(2π phase)
 *   square       1 in the first half of the period, -1 in the second
 *   saw          1 − 2 phase (falling)
 *   reverse-saw  2 phase − 1 (rising)
 *   triangle     rising from 0 to 1 in the first quarter, falling to -1 by the third, rising
 *                back to 0
 * Values are brought into the property's range and rounded for integer properties. It drives
 * numeric properties (int, uint, long, ulong, int64, uint64, float, double).
 *
 * Threads: the properties may be changed from any thread while streaming threads ask for
 * values; the object lock guards them. */
#pragma once

#include <pmf/controller/pmfcontrolsource.h>

G_BEGIN_DECLS

typedef struct _PmfLFOControlSource PmfLFOControlSource;
typedef struct _PmfLFOControlSourceClass PmfLFOControlSourceClass;
typedef struct _PmfLFOControlSourcePrivate PmfLFOControlSourcePrivate;

#define PMF_TYPE_LFO_CONTROL_SOURCE (pmf_lfo_control_source_get_type())
#define PMF_LFO_CONTROL_SOURCE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_LFO_CONTROL_SOURCE, PmfLFOControlSource))
#define PMF_IS_LFO_CONTROL_SOURCE(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_LFO_CONTROL_SOURCE))

typedef enum {
  PMF_LFO_WAVEFORM_SINE = 0,
  PMF_LFO_WAVEFORM_SQUARE = 1,
  PMF_LFO_WAVEFORM_SAW = 2,
  PMF_LFO_WAVEFORM_REVERSE_SAW = 3,
  PMF_LFO_WAVEFORM_TRIANGLE = 4,
} PmfLFOWaveform;

#define PMF_TYPE_LFO_WAVEFORM (pmf_lfo_waveform_get_type())
GType pmf_lfo_waveform_get_type(void);

struct _PmfLFOControlSource {
  PmfControlSource parent;

  /*< private >*/
  PmfLFOControlSourcePrivate *priv;
};

struct _PmfLFOControlSourceClass {
  PmfControlSourceClass parent_class;
};

GType pmf_lfo_control_source_get_type(void);

/* A new, unbound sine of 1 Hz, amplitude 1 and offset 0. Properties: "waveform"
 * (PmfLFOWaveform), "frequency" (Hz, above 0), "timeshift" (ns), "amplitude" (0 or more) and
 * "offset" (doubles; values of other numeric types are converted). */
PmfLFOControlSource *pmf_lfo_control_source_new(void);

G_END_DECLS
