/* The device calls of a PmfV4l2Object: opening and closing the device (with the enumeration
 * of its inputs, standards and controls) and the single requests the interfaces and elements
 * need. Every call but open and close answers FALSE at once, without a message, while the
 * device is closed.
 *
 * Threads: application thread (properties, interfaces) and state changes; no lock taken. */
#pragma once

#include "plugins-oskel/sys/v4l2/pmfv4l2object.h"

G_BEGIN_DECLS

/* The messages' texts come from this domain. */
#define PMF_V4L2_TEXT_DOMAIN "pmf-plugins-oskel-0.10"

gboolean pmf_v4l2_open(PmfV4l2Object *v4l2object);
gboolean pmf_v4l2_close(PmfV4l2Object *v4l2object);

gboolean pmf_v4l2_get_capabilities(PmfV4l2Object *v4l2object);
gboolean pmf_v4l2_get_norm(PmfV4l2Object *v4l2object, v4l2_std_id *norm);
gboolean pmf_v4l2_set_norm(PmfV4l2Object *v4l2object, v4l2_std_id norm);
gboolean pmf_v4l2_get_frequency(PmfV4l2Object *v4l2object, gint tunernum, gulong *frequency);
gboolean pmf_v4l2_set_frequency(PmfV4l2Object *v4l2object, gint tunernum, gulong frequency);
gboolean pmf_v4l2_signal_strength(PmfV4l2Object *v4l2object, gint tunernum, gulong *signal);
gboolean pmf_v4l2_get_attribute(PmfV4l2Object *v4l2object, int attribute, int *value);
gboolean pmf_v4l2_set_attribute(PmfV4l2Object *v4l2object, int attribute, const int value);
gboolean pmf_v4l2_get_input(PmfV4l2Object *v4l2object, gint *input);
gboolean pmf_v4l2_set_input(PmfV4l2Object *v4l2object, gint input);
gboolean pmf_v4l2_get_output(PmfV4l2Object *v4l2object, gint *output);
gboolean pmf_v4l2_set_output(PmfV4l2Object *v4l2object, gint output);
void pmf_v4l2_empty_lists(PmfV4l2Object *v4l2object);

G_END_DECLS
