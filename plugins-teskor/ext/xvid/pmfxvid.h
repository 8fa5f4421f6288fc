/* What "xvidenc" and "xviddec" share: the one-time start-up of the Xvid library, the text of
 * its return codes, and the translation between raw-video caps and Xvid colourspace codes with
 * the memory layout of a frame in each (plane pointers, strides, total size). */
#pragma once

#include <pmf/pmf.h>
#include <xvid.h>

G_BEGIN_DECLS

/* The version every parameter record passed to the library carries: 1.2.2. */
#define PMF_XVID_API_VERSION 66050

/* Initialises the library once per process; FALSE (and a later call tries again) when it
 * fails. Any thread. */
gboolean pmf_xvid_init(void);
/* The constant text of an Xvid return code. */
const gchar *pmf_xvid_error(int code);
/* The colourspace code of a raw-video caps structure, or -1. */
gint pmf_xvid_structure_to_csp(const PmfStructure *structure);
/* Caps of one structure for colourspace |csp| at |width| x |height|; empty caps for an
 * unknown code (transfer full). */
PmfCaps *pmf_xvid_csp_to_caps(gint csp, gint width, gint height);
/* Describes in |image| a frame of |csp| at |width| x |height| starting at |data|; returns its
 * size in bytes, 0 for a code without layout (only the code is stored then). */
gint pmf_xvid_image_fill(xvid_image_t *image, void *data, gint csp, gint width, gint height);
/* The size in bytes of such a frame. */
gint pmf_xvid_image_get_size(gint csp, gint width, gint height);

G_END_DECLS
